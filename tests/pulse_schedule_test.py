"""PulseSchedule: per-channel clocks, barriers, duration, channel order, texts and limits."""
import pytest

from _kq_core import PulseSchedule


def test_new_schedule():
    s = PulseSchedule("x")
    assert (s.duration(), s.n_instructions(), s.channels()) == (0, 0, [])
    assert repr(s) == "PulseSchedule(name='x', duration=0, instructions=0)"


def test_pulses_barrier_and_duration():
    s = PulseSchedule(name="cal")
    s.play_gaussian(0, 160, 40.0, 0.5)
    s.play_square(1, 100, 0.2)
    s.barrier()
    s.barrier()
    assert s.duration() == 160  # a barrier moves clocks, never the duration
    s.play_drag(1, 50, 10.0, 0.1, 0.3)
    assert (s.duration(), s.n_instructions(), s.channels()) == (210, 3, ["d0", "d1"])
    s.play_square(0, 10, 1.0)  # d0's clock is 160 after the barrier
    assert s.duration() == 210
    s.play_square(0, 60, 1.0)  # back to back: 170 .. 230
    assert s.duration() == 230
    s.play_square(5, 7, 1.0)  # a channel new after the barrier starts at 0
    assert s.duration() == 230
    assert repr(s) == "PulseSchedule(name='cal', duration=230, instructions=6)"


def test_zero_duration_channel_order_and_int_floats():
    s = PulseSchedule("o")
    s.play_gaussian(2, 0, 3, 1)  # ints for sigma and amp
    assert (s.duration(), s.n_instructions(), s.channels()) == (0, 1, ["d2"])
    s.play_square(10, 5, 0)
    assert s.channels() == ["d10", "d2"]
    s.barrier()
    s.play_square(2, 1, 0)
    assert s.duration() == 6


def test_name_is_printed_unescaped():
    assert repr(PulseSchedule("it's\n")) == "PulseSchedule(name='it's\n', duration=0, instructions=0)"


def test_a_pulse_past_the_last_sample_is_refused():
    s = PulseSchedule("big")
    s.play_square(0, 2**64 - 1, 1.0)
    with pytest.raises(OverflowError, match="d0"):
        s.play_square(0, 1, 1.0)
    s.play_square(1, 2**64 - 1, 1.0)  # other channels keep their own clocks
    assert (s.duration(), s.n_instructions()) == (2**64 - 1, 2)
    with pytest.raises(OverflowError):
        s.play_square(0, 2**64, 1.0)


def test_signatures_and_docstrings():
    docs = {
        "play_gaussian": ("($self, qubit, duration, sigma, amp)", "Play a Gaussian pulse on a drive channel."),
        "play_drag": ("($self, qubit, duration, sigma, amp, beta)", "Play a DRAG pulse on a drive channel."),
        "play_square": ("($self, qubit, duration, amp)", "Play a square pulse."),
        "barrier": ("($self)", "Barrier all channels."),
        "duration": ("($self)", None),
        "n_instructions": ("($self)", None),
        "channels": ("($self)", None),
    }
    assert [k for k in vars(PulseSchedule) if not k.startswith("__")] == list(docs)
    for name, (sig, doc) in docs.items():
        fn = getattr(PulseSchedule, name)
        assert fn.__text_signature__ == sig and fn.__doc__ == doc
