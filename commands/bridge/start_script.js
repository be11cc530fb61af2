(function () {
  const osName = __TEMPLATE_os_name__;
  const fetchChannelDataCommand = __TEMPLATE_fetch_channel_data_command__;
  const invokeKey = __TEMPLATE_invoke_key__;
  const processIpcMessage = __RAW_process_ipc_message_fn__;

  // Everything the key and the answers travel through is taken now, before any page script runs, so that a
  // script that later replaces window.fetch, JSON, the methods of Promise, Headers, Response, String or Array,
  // or plants a setter, getter or toJSON on Object.prototype, neither sees the key nor changes what another
  // command receives. The objects that hold the key, and the table of waiting commands, have no prototype for
  // the same reason: neither building them nor the fetch reading its options can reach a page's property.
  const apply = Reflect.apply;
  const uncurry = (method) => (self, ...args) => apply(method, self, args);
  const hostFetch = window.fetch.bind(window);
  const stringify = JSON.stringify;
  const parseJson = JSON.parse;
  const encodeComponent = encodeURIComponent;
  const ownKeys = Object.keys;
  const defineProperty = Object.defineProperty;
  const hasOwn = uncurry(Object.prototype.hasOwnProperty);
  const deleteProperty = Reflect.deleteProperty;
  const HostPromise = Promise;
  const then = uncurry(Promise.prototype.then);
  const toText = String;
  const split = uncurry(String.prototype.split);
  const trim = uncurry(String.prototype.trim);
  const toLowerCase = uncurry(String.prototype.toLowerCase);
  const bytesToArray = Array.from;
  const HostHeaders = Headers;
  const appendHeader = uncurry(Headers.prototype.append);
  const getHeader = uncurry(Headers.prototype.get);
  const responseHeaders = uncurry(
    /** @type {PropertyDescriptor} */ (Object.getOwnPropertyDescriptor(Response.prototype, 'headers')).get);
  const readJson = uncurry(Response.prototype.json);
  const readText = uncurry(Response.prototype.text);
  const readBytes = uncurry(Response.prototype.arrayBuffer);
  const randomValues = uncurry(Crypto.prototype.getRandomValues);
  const hostCrypto = window.crypto;
  const HostUint32Array = Uint32Array;
  const warn = console.warn.bind(console);

  if (!window.__HOST_INTERNALS__) {
    defineProperty(window, '__HOST_INTERNALS__', { value: {}, writable: false, configurable: false });
  }
  const internals = window.__HOST_INTERNALS__;
  internals.metadata = internals.metadata || {
    currentWindow: { label: 'main' },
    currentWebview: { label: 'main' },
  };
  internals.plugins = internals.plugins || {};

  // The bridge forms its command addresses with its own copy: a page that replaces this one must not be able to
  // send the key elsewhere.
  function convertFileSrc(path, protocol = 'asset') {
    const encoded = encodeComponent(path);
    return osName === 'windows' ? `http://${protocol}.localhost/${encoded}` : `${protocol}://localhost/${encoded}`;
  }
  internals.convertFileSrc = convertFileSrc;

  // The answers to this document's own commands are settled here, by callback id. Their window functions are
  // defined only for a command that goes through the message port, whose answer is a script that calls one:
  // every property added to and deleted from the window costs the page's compiled scripts what they had
  // assumed about the window's shape, and two of each per command took as long as the rest of its round trip.
  const pending = { __proto__: null };

  // This document's mark, sent with every command: what the host queues for the document is given to it alone,
  // and dropped once another document of the web view sends a command.
  const documentMark = Array.prototype.join.call(randomValues(hostCrypto, new HostUint32Array(4)), '-');

  function unusedId() {
    let id;
    do {
      id = randomValues(hostCrypto, new HostUint32Array(1))[0];
    } while (id in pending || hasOwn(window, `_${id}`));
    return id;
  }

  internals.transformCallback = function (callback, once = false) {
    const id = unusedId();
    const property = `_${id}`;
    defineProperty(window, property, {
      __proto__: null,
      value: (result) => {
        if (once) deleteProperty(window, property);
        return callback && callback(result);
      },
      writable: false,
      configurable: true,
    });
    return id;
  };

  // Settles the command that `id` belongs to, with either of its two ids, and forgets both. False when no
  // command of this document waits for it.
  function settle(id, value) {
    const entry = pending[id];
    if (entry === undefined) return false;
    delete pending[entry.callback];
    delete pending[entry.error];
    if (id === entry.callback) entry.resolve(value);
    else entry.reject(value);
    return true;
  }

  // Gives a waiting command the window functions that an answer by script calls. They can be neither replaced
  // nor deleted, so no page script stands between the answer and its command; once it is settled they do
  // nothing.
  function expose(message) {
    const entry = pending[message.callback];
    if (entry === undefined || entry.exposed) return;
    entry.exposed = true;
    const define = (id) => defineProperty(window, `_${id}`, {
      __proto__: null,
      value: (result) => { settle(id, result); },
      writable: false,
      configurable: false,
    });
    define(entry.callback);
    define(entry.error);
  }

  // Once a request to the bridge address has failed, every later command of this document goes through the
  // message port instead.
  let useMessagePort = false;

  // A message handed to `ipc` by other code than `invoke` names window functions of its own making.
  function deliver(id, value) {
    if (settle(id, value)) return;
    const callback = window[`_${id}`];
    if (typeof callback === 'function') {
      callback(value);
    } else {
      warn(`[bridge] the callback of an answer is gone (the page was reloaded?); answer dropped: ${id}`);
    }
  }

  function readBody(response) {
    const header = getHeader(responseHeaders(response), 'Content-Type') || '';
    const type = toLowerCase(trim(split(split(header, ',')[0], ';')[0]));
    if (type === 'application/json') return readJson(response);
    if (type === 'text/plain') return readText(response);
    return readBytes(response);
  }

  // An object's own properties, copied into one without a prototype.
  function ownCopy(object) {
    const copy = { __proto__: null };
    if (object) {
      const names = ownKeys(object);
      for (let i = 0; i < names.length; i += 1) copy[names[i]] = object[names[i]];
    }
    return copy;
  }

  // The caller's options with the document's mark among their headers, and the mark of a message sent this way.
  function messageOptions(options) {
    const copy = ownCopy(options);
    copy.headers = ownCopy(copy.headers);
    copy.headers['Host-Document'] = documentMark;
    copy.customProtocolIpcBlocked = true;
    return copy;
  }

  function postToMessagePort(message) {
    expose(message);
    const { cmd, callback, error, payload, options } = message;
    const body = processIpcMessage(payload);
    window.ipc.postMessage(stringify({
      __proto__: null,
      cmd,
      callback,
      error,
      payload: body.contentType === 'application/json' ? parseJson(body.data) : bytesToArray(body.data),
      options: messageOptions(options),
      __HOST_INVOKE_KEY__: invokeKey,
    }));
  }

  // The caller's extra headers, checked as the fetch would check them: a name or value it refuses fails this
  // command alone and leaves the document's way of sending as it is.
  function extraHeaders(options) {
    const headers = /** @type {Record<string, string>} */ (/** @type {unknown} */ ({ __proto__: null }));
    const extra = options && options.headers;
    if (!extra) return headers;
    const probe = new HostHeaders();
    const names = ownKeys(extra);
    for (let i = 0; i < names.length; i += 1) {
      const value = toText(extra[names[i]]);
      appendHeader(probe, names[i], value);
      headers[names[i]] = value;
    }
    return headers;
  }

  internals.postMessage = function (message) {
    if (useMessagePort) {
      postToMessagePort(message);
      return;
    }
    const { cmd, callback, error, payload, options } = message;
    let headers;
    try {
      headers = extraHeaders(options);
    } catch (reason) {
      deliver(error, `invalid request header: ${toText(reason)}`);
      return;
    }
    const { contentType, data } = processIpcMessage(payload);
    headers['Content-Type'] = contentType;
    headers['Host-Callback'] = `${callback}`;
    headers['Host-Error'] = `${error}`;
    headers['Host-Invoke-Key'] = invokeKey;
    headers['Host-Document'] = documentMark;
    const body = /** @type {BodyInit} */ (data);
    then(hostFetch(convertFileSrc(cmd, 'ipc'), { __proto__: null, method: 'POST', body, headers }),
      (response) => {
        const id = getHeader(responseHeaders(response), 'Host-Response') === 'ok' ? callback : error;
        then(readBody(response), (value) => deliver(id, value), (reason) => deliver(error, toText(reason)));
      },
      (reason) => {
        warn(`[bridge] a command request failed (${toText(reason)}); using the message port from now on`);
        useMessagePort = true;
        postToMessagePort(message);
      });
  };

  internals.ipc = function (message) {
    return internals.postMessage(message);
  };

  // Messages sent before `ipc` exists wait here; the queue is looked at every 50 ms.
  const waiting = [];
  let waitTimer = null;
  function send(message) {
    if (typeof internals.ipc === 'function' && waiting.length === 0) {
      internals.ipc(message);
      return;
    }
    waiting[waiting.length] = message;
    if (waitTimer !== null) return;
    waitTimer = window.setInterval(() => {
      if (typeof internals.ipc !== 'function') return;
      window.clearInterval(waitTimer);
      waitTimer = null;
      for (let i = 0; i < waiting.length; i += 1) internals.ipc(waiting[i]);
      waiting.length = 0;
    }, 50);
  }

  internals.invoke = function (cmd, args = {}, options = {}) {
    return new HostPromise((resolve, reject) => {
      const entry = { __proto__: null, callback: unusedId(), error: 0, resolve, reject, exposed: false };
      pending[entry.callback] = entry;
      entry.error = unusedId();
      pending[entry.error] = entry;
      send({ __proto__: null, cmd, callback: entry.callback, error: entry.error, payload: args, options });
    });
  };

  internals.fetchChannelDataCommand = fetchChannelDataCommand;

  defineProperty(window, 'isHostApp', { value: true, writable: false, configurable: false });
})();
