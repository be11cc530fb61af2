  // In the message world: forwards each posted text with the address of the document it came from.
  port.addEventListener('vexu-ipc-message', (event) => {
    if (typeof event.detail !== 'string') return;
    window.webkit.messageHandlers.ipc.postMessage(JSON.stringify({ url: window.location.href, text: event.detail }));
  });
  meet();
