(function () {
  function openInDesktop(event) {
    var link = event.target instanceof Element ? event.target.closest('a') : null;
    if (!link || !link.href || link.target !== '_blank') return;
    if (!/^(https?:\/\/|mailto:|tel:)/.test(link.href)) return;
    event.preventDefault();
    window.__HOST_INTERNALS__.invoke('plugin:shell|open', { path: link.href });
  }
  function listen() {
    document.body.addEventListener('click', openInDesktop);
  }
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', listen);
  else listen();
})();
