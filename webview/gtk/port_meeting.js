  // The two worlds share only the document, so a text crosses as an event on a node of the document's, and no
  // page script may see it: it carries the invoke key. The node is a comment that the first of the two scripts
  // puts into the document and the second takes out again, both before any of the document's own scripts run,
  // so that afterwards only the frozen window.ipc and the message world's listener hold it. The event goes to
  // that node alone; the page-world side uses only what it took before the page's scripts could replace it.
  const marker = 'vexu-ipc-port';
  let port = null;
  for (let node = document.firstChild; node !== null; node = node.nextSibling)
    if (node.nodeType === Node.COMMENT_NODE && /** @type {Comment} */ (node).data === marker) port = node;
  const first = port === null;
  if (first) port = document.createComment(marker);
  const meet = () => { if (first) document.appendChild(port); else port.remove(); };
