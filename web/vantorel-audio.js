// The page's sound: plays the intro's looping output buffer straight from the
// program's shared memory, 16-bit stereo frames at the context's rate. The
// control block (platform/web_audio.cpp) is four 32-bit words: the buffer's
// address (0: silence), its length in bytes, a start count that sends the
// play position back to the first byte, and the bytes played, added to after
// each block has been read.
class VantorelOutput extends AudioWorkletProcessor {
  constructor(options) {
    super();
    const memory = options.processorOptions.memory;
    this.words = new Uint32Array(memory);
    this.samples = new Int16Array(memory);
    this.block = 0;
    this.starts = -1;
    this.offset = 0;
    this.port.onmessage = (event) => {
      this.block = event.data.block >>> 2;
      this.starts = -1;
    };
  }

  process(inputs, outputs) {
    const left = outputs[0][0];
    const right = outputs[0][1];
    left.fill(0);
    right.fill(0);
    const block = this.block;
    if (block === 0) {
      return true;
    }
    const starts = Atomics.load(this.words, block + 2);
    if (starts !== this.starts) {
      this.starts = starts;
      this.offset = 0;
    }
    const data = Atomics.load(this.words, block);
    const length = Atomics.load(this.words, block + 1);
    if (data === 0 || length < 4) {
      return true;
    }
    let offset = this.offset < length ? this.offset : 0;
    for (let i = 0; i < left.length; ++i) {
      const at = (data + offset) >>> 1;
      left[i] = this.samples[at] / 32768;
      right[i] = this.samples[at + 1] / 32768;
      offset += 4;
      if (offset >= length) {
        offset = 0;
      }
    }
    this.offset = offset;
    // A block of a buffer that was stopped or started again meanwhile counts for nothing.
    if (Atomics.load(this.words, block + 2) === starts) {
      Atomics.add(this.words, block + 3, left.length * 4);
    }
    return true;
  }
}

registerProcessor('vantorel-output', VantorelOutput);
