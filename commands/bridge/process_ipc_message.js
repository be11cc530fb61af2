/**
   * @returns {{ contentType: 'application/octet-stream', data: Uint8Array }
   *   | { contentType: 'application/json', data: string }}
   */
  function processIpcMessage(payload) {
    function isBytes(value) {
      return value instanceof ArrayBuffer || ArrayBuffer.isView(value) || Array.isArray(value);
    }
    function toBytes(value) {
      if (value instanceof ArrayBuffer) return new Uint8Array(value);
      if (ArrayBuffer.isView(value)) return new Uint8Array(value.buffer, value.byteOffset, value.byteLength);
      return new Uint8Array(value);
    }
    function toIpc(value) {
      if (value === null || typeof value !== 'object') return value;
      if (typeof value.__HOST_TO_IPC_KEY__ === 'function') return toIpc(value.__HOST_TO_IPC_KEY__());
      if (value instanceof Map) {
        const object = {};
        for (const [key, item] of value) object[key] = toIpc(item);
        return object;
      }
      if (value instanceof ArrayBuffer || (ArrayBuffer.isView(value) && !(value instanceof DataView))) {
        return bytesToArray(value instanceof ArrayBuffer ? new Uint8Array(value) : /** @type {Uint8Array} */ (value));
      }
      if (Array.isArray(value)) return value.map(toIpc);
      if (typeof value.toJSON === 'function') return value;
      const object = {};
      for (const key of ownKeys(value)) object[key] = toIpc(value[key]);
      return object;
    }
    if (isBytes(payload)) return { contentType: 'application/octet-stream', data: toBytes(payload) };
    return { contentType: 'application/json', data: stringify(toIpc(payload === undefined ? {} : payload)) };
  }