"""A small matrix-product state written for the tests from the layout and truncation rules:
site tensors of shape (2*D_L, D_R) with the bit-0 block on top, the orthogonality centre
moved onto each pair by explicit QR steps, two-site updates by NumPy's SVD (stable
decreasing-modulus order, tau = 1e-12*sqrt(total), at least one value, the guard
re-selection, the clamp), lazy SWAP routing and the telemetry fold with the angle bound."""
import numpy as np

SWAP = np.eye(4, dtype=complex)[[0, 2, 1, 3]]
_SIGMA = [0, 2, 1, 3]  # exchanges the two local bits


class ReferenceMPS:
    """Kept in mixed canonical form: before each two-site update the orthogonality centre
    moves onto the pair by QR steps, so every truncation happens at the centre. A SWAP of a
    routing chain leaves the centre with the qubit that moves down."""

    def __init__(self, n, cap):
        self.n, self.cap = n, cap
        self.tensors = [np.array([[1], [0]], dtype=complex) for _ in range(n)]
        self.perm = list(range(n))
        self.inv_perm = list(range(n))
        self.centre = 0
        self.discarded = 0.0
        self.max_discarded = 0.0
        self.events = 0
        self.weights = []         # every positive weight, in order
        self.angle = 0.0
        self.ambiguous_cuts = 0
        self.solid_events = 0     # weights well above rounding
        self.rounding_events = 0  # weights near the 1e-15 event threshold, where engines may differ

    def one(self, q, m):
        t = self.tensors[self.perm[q]]
        dl = t.shape[0] // 2
        top, bottom = t[:dl], t[dl:]
        self.tensors[self.perm[q]] = np.vstack([m[0, 0] * top + m[0, 1] * bottom, m[1, 0] * top + m[1, 1] * bottom])

    def _fold(self, w):
        if w > 0:
            self.discarded += w
            self.weights.append(w)
            self.angle += np.arcsin(np.sqrt(min(w, 1.0)))
            self.events += w > 1e-15
            self.solid_events += w > 1e-10
            self.rounding_events += 1e-17 < w < 1e-12
            self.max_discarded = max(self.max_discarded, w)

    def fidelity_lower_bound(self):
        return 0.0 if self.angle >= np.pi / 2 else float(np.cos(self.angle) ** 2)

    def move_centre(self, site):
        while self.centre < site:
            c = self.centre
            q, r = np.linalg.qr(self.tensors[c])
            nxt = self.tensors[c + 1]
            chi = nxt.shape[0] // 2
            self.tensors[c], self.tensors[c + 1] = q, np.vstack([r @ nxt[:chi], r @ nxt[chi:]])
            self.centre += 1
        while self.centre > site:
            c = self.centre
            t = self.tensors[c]
            dl, dr = t.shape[0] // 2, t.shape[1]
            q, r = np.linalg.qr(np.hstack([t[:dl], t[dl:]]).conj().T)
            qh = q.conj().T
            prev = self.tensors[c - 1]
            pl = prev.shape[0] // 2
            self.tensors[c] = np.vstack([qh[:, :dr], qh[:, dr:]])
            self.tensors[c - 1] = np.vstack([prev[:pl] @ r.conj().T, prev[pl:] @ r.conj().T])
            self.centre -= 1

    def two_site(self, a, b, gate, weight_left=False):
        lo, hi = min(a, b), max(a, b)
        self.move_centre(lo if self.centre <= lo else hi)
        g = gate if a < b else gate[np.ix_(_SIGMA, _SIGMA)]
        A, B = self.tensors[lo], self.tensors[hi]
        dl, chi, dr = A.shape[0] // 2, A.shape[1], B.shape[1]
        blocks = {(s, t): A[s * dl:(s + 1) * dl] @ B[t * chi:(t + 1) * chi] for s in (0, 1) for t in (0, 1)}
        theta = np.zeros((2 * dl, 2 * dr), dtype=complex)
        for p in range(4):
            theta[(p // 2) * dl:(p // 2 + 1) * dl, (p % 2) * dr:(p % 2 + 1) * dr] = sum(
                g[p, q] * blocks[(q // 2, q % 2)] for q in range(4))
        left, right, w = truncated_svd(theta, dl, dr, self.cap, weight_left)
        sigma = np.linalg.svd(theta, compute_uv=False)
        k = left.shape[1]
        if k < len(sigma) and sigma[k] > 1e-9 * sigma[0] and sigma[k - 1] - sigma[k] < 1e-9 * sigma[0]:
            self.ambiguous_cuts += 1  # equal values at the cut: which one stays is the SVD's choice
        self.tensors[lo], self.tensors[hi] = left, right
        self.centre = lo if weight_left else hi
        self._fold(w)

    def swap_adjacent(self, i, weight_left=False):
        self.two_site(i, i + 1, SWAP, weight_left)
        q0, q1 = self.inv_perm[i], self.inv_perm[i + 1]
        self.perm[q0], self.perm[q1] = i + 1, i
        self.inv_perm[i], self.inv_perm[i + 1] = q1, q0

    def two(self, q0, q1, gate):
        a, b = self.perm[q0], self.perm[q1]
        if abs(a - b) > 1:
            moved = q0 if a > b else q1
            while self.perm[moved] > min(a, b) + 1:
                self.swap_adjacent(self.perm[moved] - 1, weight_left=True)
        self.two_site(self.perm[q0], self.perm[q1], gate)

    def exact_two_site(self, a, b, gate):
        """A gate whose block cannot exceed the cap, away from the centre: no centre move; the
        weight goes to the side facing the centre, so the canonical form holds."""
        lo = min(a, b)
        centre = self.centre
        self.centre = lo if lo > centre else lo + 1  # pretend, so two_site moves nothing
        self.two_site(a, b, gate, weight_left=lo > centre)
        self.centre = centre

    def layer(self, ones, pairs):
        """One layer of a neighbour-only circuit, as the layer driver orders it: the one-qubit
        gates; the pairs whose block rank min(2 D_L, 2 D_R) fits the cap, away from the
        centre; then the others by lower qubit in one sweep of the centre, upwards (weight on
        the upper site) when the centre starts in the lower half of their span, else downwards."""
        for q, m in ones:
            self.one(q, m)
        pairs = sorted(pairs, key=lambda p: min(p[0], p[1]))
        swept = []
        for q0, q1, m in pairs:
            lo = min(q0, q1)
            rank = min(self.tensors[lo].shape[0], 2 * self.tensors[lo + 1].shape[1])
            if rank <= self.cap and self.centre not in (lo, lo + 1):
                self.exact_two_site(q0, q1, m)
            else:
                swept.append((q0, q1, m))
        if not swept:
            return
        lows = [min(p[0], p[1]) for p in swept]
        upwards = 2 * self.centre <= lows[0] + lows[-1] + 1
        for q0, q1, m in (swept if upwards else swept[::-1]):
            self.two_site(q0, q1, m, weight_left=not upwards)

    def amplitudes(self):
        """The dense state with qubit q = bit q of the index."""
        return contract(self.tensors, self.perm)


def layers_of(records):
    """Records grouped by circuit level (1 + the largest level among earlier records on a shared qubit)."""
    level, out = {}, []
    for rec in records:
        k = 1 + max((level.get(q, 0) for q in rec[1]), default=0)
        for q in rec[1]:
            level[q] = k
        while len(out) < k:
            out.append([])
        out[k - 1].append(rec)
    return out


def contract(tensors, perm):
    """Dense amplitudes (qubit q = bit q) of site tensors given site 0 first, qubit q on site perm[q]."""
    n = len(tensors)
    m = np.ones((1, 1), dtype=complex)
    for t in tensors:
        dl = t.shape[0] // 2
        m = np.vstack([m @ t[:dl], m @ t[dl:]])  # row bit s = site s
    by_site = m[:, 0]
    out = np.zeros(2 ** n, dtype=complex)
    for i in range(2 ** n):
        j = 0
        for q in range(n):
            j |= ((i >> perm[q]) & 1) << q
        out[j] = by_site[i]
    return out


def _split(theta, v, dr, sel, weight_left=False):
    k = len(sel)
    left = np.zeros((theta.shape[0], k), dtype=complex)
    right = np.zeros((2 * k, dr), dtype=complex)
    kept = 0.0
    for i, j in enumerate(sel):
        w = theta @ v[:, j]
        m = float(np.vdot(w, w).real)
        kept += m
        if m > 0:
            t = 1.0 if weight_left else np.sqrt(m)
            left[:, i] = w / t
            for s in (0, 1):
                right[s * k + i] = t * np.conj(v[s * dr:(s + 1) * dr, j])
    return left, right, kept


def truncated_svd(theta, dl, dr, cap, weight_left=False):
    r = min(theta.shape)
    _, sigma, vh = np.linalg.svd(theta, full_matrices=False)
    v = vh.conj().T
    total = max(float(np.sum(np.abs(theta) ** 2)), 1e-300)
    tau = 1e-12 * np.sqrt(total)
    order = sorted(range(r), key=lambda j: -abs(sigma[j]))
    taken, stopped = 0, False
    while taken < r:
        if taken >= cap:
            break
        if abs(sigma[order[taken]]) <= tau:
            stopped = True
            break
        taken += 1
    sel = order[:max(taken, 1)]
    left, right, kept = _split(theta, v, dr, sel, weight_left)
    if stopped and len(sel) < r and total - kept > 1e-12 * total:
        measured = sorted(((j, float(np.sum(np.abs(theta @ v[:, j]) ** 2))) for j in range(r)), key=lambda p: -p[1])
        again = []
        for j, m in measured:
            if np.sqrt(m) <= tau or len(again) >= cap:
                break
            again.append(j)
        again = again or [measured[0][0]]
        if again != sel:
            left, right, kept = _split(theta, v, dr, again, weight_left)
    return left, right, min(1.0, max(0.0, (total - kept) / total))
