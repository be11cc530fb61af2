  // In the page's world: the frozen window.ipc whose postMessage hands text to the message port.
  const dispatch = EventTarget.prototype.dispatchEvent;
  const HostCustomEvent = CustomEvent;
  const toText = String;
  const apply = Reflect.apply;
  meet();
  Object.defineProperty(window, 'ipc', {
    value: Object.freeze({
      postMessage: (message) => {
        apply(dispatch, port, [new HostCustomEvent('vexu-ipc-message', { __proto__: null, detail: toText(message) })]);
      },
    }),
    writable: false,
    configurable: false,
    enumerable: false,
  });
