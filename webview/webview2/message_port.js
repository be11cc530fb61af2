// The frozen window.ipc whose postMessage hands text to the message port. The runtime, not the page, tells the
// host which document sent it, so a document cannot pose as another.
if (window.chrome && window.chrome.webview) Object.defineProperty(window, 'ipc', {
  value: Object.freeze({
    postMessage: ((post, toText) => (message) => post(toText(message)))(
      window.chrome.webview.postMessage.bind(window.chrome.webview), String),
  }),
  writable: false,
  configurable: false,
  enumerable: false,
});
