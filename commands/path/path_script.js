Object.defineProperty(window.__HOST_INTERNALS__.plugins, 'path', {
  value: { sep: __TEMPLATE_sep__, delimiter: __TEMPLATE_delimiter__ },
  writable: false,
  enumerable: false,
  configurable: false,
});