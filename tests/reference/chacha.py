"""The seeded generator transcribed: ChaCha12 keyed by eight PCG32 steps of the seed."""

MASK32 = 0xFFFFFFFF
MASK64 = 0xFFFFFFFFFFFFFFFF


def _rotl(v, n):
    return ((v << n) | (v >> (32 - n))) & MASK32


def pcg32_key(seed):
    """Eight PCG32 outputs of the 64-bit seed."""
    state = seed & MASK64
    key = []
    for _ in range(8):
        state = (state * 6364136223846793005 + 11634580027462260723) & MASK64
        x = ((state ^ (state >> 18)) >> 27) & MASK32
        r = state >> 59
        key.append(((x >> r) | (x << ((32 - r) % 32))) & MASK32)
    return key


class ChaCha:
    """ChaCha as a word stream: 64-bit block counter in words 12-13, stream in 14-15."""

    def __init__(self, key, rounds=12, block=0, stream=(0, 0)):
        self.key = list(key)
        self.rounds = rounds
        self.block = block
        self.stream = list(stream)
        self.words = []

    def _refill(self):
        inp = [0x61707865, 0x3320646E, 0x79622D32, 0x6B206574] + self.key
        inp += [self.block & MASK32, self.block >> 32] + self.stream
        x = list(inp)

        def qr(a, b, c, d):
            x[a] = (x[a] + x[b]) & MASK32
            x[d] = _rotl(x[d] ^ x[a], 16)
            x[c] = (x[c] + x[d]) & MASK32
            x[b] = _rotl(x[b] ^ x[c], 12)
            x[a] = (x[a] + x[b]) & MASK32
            x[d] = _rotl(x[d] ^ x[a], 8)
            x[c] = (x[c] + x[d]) & MASK32
            x[b] = _rotl(x[b] ^ x[c], 7)

        for _ in range(self.rounds // 2):
            qr(0, 4, 8, 12), qr(1, 5, 9, 13), qr(2, 6, 10, 14), qr(3, 7, 11, 15)
            qr(0, 5, 10, 15), qr(1, 6, 11, 12), qr(2, 7, 8, 13), qr(3, 4, 9, 14)
        self.words = [(x[i] + inp[i]) & MASK32 for i in range(16)]
        self.block += 1

    def next_u32(self):
        if not self.words:
            self._refill()
        return self.words.pop(0)

    def next_u64(self):
        lo = self.next_u32()
        return lo | (self.next_u32() << 32)

    def next_f64(self):
        return (self.next_u64() >> 11) * 2.0**-53


def ChaCha12(seed):
    """The seeded generator of the shot runs."""
    return ChaCha(pcg32_key(seed))
