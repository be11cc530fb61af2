/*EMIT*/ /*ORIGIN*/
if (String(window.location.origin).includes(ORIGIN === null ? '' : ORIGIN)) {
  const internals = window.__HOST_INTERNALS__;
  const invoke = internals && internals.invoke;
  if (EMIT && typeof invoke !== 'function') {
    throw new TypeError('the command bridge is missing');
  }
  const FLAGS = ['altKey', 'ctrlKey', 'metaKey', 'shiftKey'];
  const onKey = (key, modifiers) => {
    const wanted = key.toLowerCase();
    for (const flag of FLAGS) {
      if (!(flag in modifiers)) modifiers[flag] = false;
    }
    window.addEventListener('keydown', (event) => {
      if (FLAGS.some((flag) => event[flag] !== modifiers[flag])) return;
      const name = event.key === 'Unidentified' ? event.code : event.key;
      if (String(name).toLowerCase() !== wanted) return;
      event.preventDefault();
      if (EMIT) {
        const payload = { key: event.key };
        for (const flag of FLAGS) payload[flag] = event[flag];
        invoke('plugin:prevent-default|keyboard', { payload });
      }
    });
  };
  const onPointer = (name) => {
    window.addEventListener(name, (event) => {
      event.preventDefault();
      if (EMIT) invoke('plugin:prevent-default|pointer', { payload: { name } });
    });
  };
  /*SCRIPT*/
}
