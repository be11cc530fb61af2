import { internals } from "./host";

type ChannelRecord<T> = { message: T; index: number } | { end: true; index: number };

// Receives a command's stream of messages. The host may deliver them out of order; each carries its index,
// and the handler sees them strictly in index order. The channel unregisters itself once every message up to
// the end record's index has been handed over.
export class Channel<T> {
  readonly id: number;
  #handler: ((message: T) => void) | undefined;
  #nextIndex = 0;
  #early = new Map<number, T>();
  #endIndex: number | undefined;

  constructor() {
    this.id = internals().transformCallback((record: ChannelRecord<T>) => this.#receive(record), false);
  }

  set onmessage(handler: (message: T) => void) {
    this.#handler = handler;
  }

  #receive(record: ChannelRecord<T>): void {
    if ("end" in record) {
      if (record.index === this.#nextIndex) this.#unregister();
      else this.#endIndex = record.index;
      return;
    }
    if (record.index !== this.#nextIndex) {
      this.#early.set(record.index, record.message);
      return;
    }
    this.#deliver(record.message);
    while (this.#early.has(this.#nextIndex)) {
      const message = this.#early.get(this.#nextIndex) as T;
      this.#early.delete(this.#nextIndex);
      this.#deliver(message);
    }
    if (this.#nextIndex === this.#endIndex) this.#unregister();
  }

  // Until a handler is set, messages are dropped; their indexes still count.
  #deliver(message: T): void {
    this.#handler?.(message);
    this.#nextIndex += 1;
  }

  #unregister(): void {
    delete (window as unknown as Record<string, unknown>)[`_${this.id}`];
  }

  // How the bridge writes the channel into a command's arguments.
  __HOST_TO_IPC_KEY__(): string {
    return `__CHANNEL__:${this.id}`;
  }

  toJSON(): string {
    return this.__HOST_TO_IPC_KEY__();
  }
}
