"""Every sound of the game, synthesised: 16-bit mono PCM at 44.1 kHz.

Noise comes from fixed seeds, so the files come out the same on every run. Each effect
starts and ends at silence (a short ramp) except the thunder, whose crack must hit at once,
and the title music, which is rendered as a circle so its end runs straight into its start."""

import io
import math
import wave

import numpy as np

SR = 44100
PEAK = 0.84            # about -1.5 dBFS: loud, never at full scale


def t_axis(seconds):
    return np.arange(int(round(seconds * SR))) / SR


def noise(n, seed):
    return np.random.RandomState(seed).uniform(-1, 1, n)


def band(x, lo, hi, soft=0.15):
    """Zero-phase band filter in the frequency domain with soft edges."""
    X = np.fft.rfft(x)
    f = np.fft.rfftfreq(len(x), 1 / SR)
    g = np.ones_like(f)
    if lo > 0:
        g *= 1 / (1 + (lo / np.maximum(f, 1e-3)) ** (2 / soft * 0.1 + 2))
    if hi < SR / 2:
        g *= 1 / (1 + (f / hi) ** (2 / soft * 0.1 + 2))
    return np.fft.irfft(X * g, len(x))


def env(n, attack, decay_tau=None, release=0.0, hold=None):
    t = np.arange(n) / SR
    e = np.ones(n)
    if attack > 0:
        e *= np.clip(t / attack, 0, 1)
    if decay_tau:
        start = attack + (hold or 0)
        e *= np.where(t > start, np.exp(-(t - start) / decay_tau), 1.0)
    if release > 0:
        e *= np.clip((n / SR - t) / release, 0, 1)
    return e


def fade_ends(x, fade_in=0.002, fade_out=0.01):
    n = len(x)
    a = int(fade_in * SR)
    b = int(fade_out * SR)
    if a:
        x[:a] *= np.linspace(0, 1, a) ** 2
    if b:
        x[-b:] *= np.linspace(1, 0, b) ** 2
    x[0] = 0.0
    x[-1] = 0.0
    return x


def normalise(x, peak=PEAK):
    m = np.max(np.abs(x)) or 1.0
    return x * (peak / m)


def wav_bytes(x):
    pcm = np.clip(np.round(x * 32767), -32767, 32767).astype("<i2")
    buf = io.BytesIO()
    with wave.open(buf, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(SR)
        w.writeframes(pcm.tobytes())
    return buf.getvalue()


# ---------------------------------------------------------------- instruments

def pluck(freq, dur, bright=1.0, seed=0):
    """A koto-like pluck: harmonics that die away faster the higher they are."""
    t = t_axis(dur)
    out = np.zeros_like(t)
    for k in range(1, 9):
        f = freq * k * (1 + 0.0008 * k * k)
        if f > SR / 2 - 1000:
            break
        amp = bright ** (k - 1) / k ** 1.1
        tau = 1.6 / (1 + 0.9 * (k - 1))
        out += amp * np.sin(2 * math.pi * f * t + k * 0.7) * np.exp(-t / tau)
    click = band(noise(len(t), seed), 1500, 6000) * np.exp(-t / 0.004) * 0.3
    return (out + click) * env(len(t), 0.002, release=0.05)


def flute(freq, dur, seed=0, vib=5.2):
    """A breathy bamboo flute with a slow vibrato that grows through the note."""
    t = t_axis(dur)
    depth = 0.006 * np.clip(t / 0.6, 0, 1)
    phase = 2 * math.pi * freq * (t + depth / (2 * math.pi * vib) * np.sin(2 * math.pi * vib * t) * 2 * math.pi * vib / (2 * math.pi * vib))
    tone = np.sin(phase) + 0.25 * np.sin(2 * phase) + 0.08 * np.sin(3 * phase)
    breath = band(noise(len(t), seed), freq * 0.8, freq * 4) * 0.18
    e = env(len(t), 0.08, release=min(0.3, dur * 0.4))
    e *= 1 + 0.15 * np.sin(2 * math.pi * 0.7 * t)
    return (tone + breath) * e


def taiko(dur=0.9, pitch=72.0, seed=0, hard=1.0):
    t = t_axis(dur)
    f = pitch * (1 + 0.8 * np.exp(-t / 0.03))
    body = np.sin(2 * math.pi * np.cumsum(f) / SR) * np.exp(-t / 0.28)
    skin = band(noise(len(t), seed), 60, 900) * np.exp(-t / 0.05) * 0.8 * hard
    stick = band(noise(len(t), seed + 1), 1500, 5000) * np.exp(-t / 0.006) * 0.4 * hard
    return (body + skin + stick) * env(len(t), 0.0015, release=0.1)


def bell(freq, dur, seed=0):
    t = t_axis(dur)
    out = np.zeros_like(t)
    for ratio, amp, tau in ((1, 1, 1.2), (2.76, 0.5, 0.6), (5.4, 0.25, 0.3), (8.93, 0.12, 0.15)):
        out += amp * np.sin(2 * math.pi * freq * ratio * t) * np.exp(-t / tau)
    return out * env(len(t), 0.002, release=0.1)


def mix_at(buf, x, start_s, gain=1.0, wrap=False):
    s = int(round(start_s * SR))
    n = len(x)
    if wrap:
        idx = (np.arange(n) + s) % len(buf)
        np.add.at(buf, idx, x * gain)
    else:
        e = min(len(buf), s + n)
        buf[s:e] += x[:e - s] * gain
    return buf


def midi(n):
    return 440.0 * 2 ** ((n - 69) / 12)


# ---------------------------------------------------------------- effects

def drum():
    """ドドン: two beats on a big drum, the second the stronger."""
    buf = np.zeros(int(1.4 * SR))
    mix_at(buf, taiko(1.0, 70, seed=1, hard=0.8), 0.0, 0.7)
    mix_at(buf, taiko(1.1, 64, seed=2, hard=1.0), 0.26, 1.0)
    return fade_ends(normalise(buf), 0.001, 0.15)


def thunder():
    """The signal: a crack that is at full strength within a few milliseconds, then a long
    rolling rumble."""
    n = int(2.6 * SR)
    t = np.arange(n) / SR
    crack = band(noise(n, 11), 400, 9000) * np.exp(-t / 0.05)
    crack += band(noise(n, 12), 80, 2500) * np.exp(-t / 0.18) * 0.6
    crack *= np.clip(t / 0.0006, 0, 1)
    rumble_src = np.cumsum(noise(n, 13))
    rumble_src -= np.convolve(rumble_src, np.ones(2000) / 2000, mode="same")
    rumble = band(rumble_src, 25, 220)
    rumble /= np.max(np.abs(rumble)) or 1
    swell = np.clip(t / 0.12, 0, 1) * np.exp(-t / 0.9) * (1 + 0.4 * np.sin(2 * math.pi * 1.7 * t + 1))
    x = crack / (np.max(np.abs(crack)) or 1) + 0.45 * rumble * swell
    x = normalise(x)
    return fade_ends(x, 0.0, 0.3)


def strike():
    """SE_打: a blade cutting the air and ringing."""
    n = int(0.9 * SR)
    t = np.arange(n) / SR
    whoosh = band(noise(n, 21), 1200, 7000) * np.exp(-((t - 0.02) / 0.018) ** 2)
    ring = np.zeros(n)
    for f, a, tau in ((2150, 1.0, 0.35), (3420, 0.7, 0.25), (5230, 0.45, 0.16), (7710, 0.3, 0.1),
                      (1180, 0.35, 0.2)):
        ring += a * np.sin(2 * math.pi * f * t) * np.exp(-t / tau)
    hit = band(noise(n, 22), 200, 3000) * np.exp(-t / 0.01)
    x = 0.8 * whoosh + 0.5 * ring * np.clip((t - 0.01) / 0.002, 0, 1) + 0.6 * hit
    return fade_ends(normalise(x), 0.001, 0.2)


def false_start():
    """tosin: a dull thud and a short low buzz."""
    n = int(0.55 * SR)
    t = np.arange(n) / SR
    f = 120 * (1 - 0.25 * t / t[-1])
    ph = 2 * math.pi * np.cumsum(f) / SR
    buzz = np.sign(np.sin(ph)) * 0.5 + 0.5 * np.sin(3 * ph) * 0.5
    buzz = band(buzz, 60, 1800) * env(n, 0.004, release=0.15)
    thud = taiko(0.55, 55, seed=31, hard=0.4)[:n]
    x = 0.55 * buzz + 0.9 * thud
    return fade_ends(normalise(x), 0.002, 0.08)


def cheer():
    """SE_Kansei: a crowd cheering and clapping."""
    n = int(3.2 * SR)
    t = np.arange(n) / SR
    rng = np.random.RandomState(41)
    crowd = np.zeros(n)
    for k in range(28):
        f0 = rng.uniform(300, 1100)
        voice = band(noise(n, 100 + k), f0, f0 * rng.uniform(1.6, 2.6))
        start = rng.uniform(0.0, 0.4)
        e = np.clip((t - start) / rng.uniform(0.1, 0.35), 0, 1) * np.exp(-np.maximum(0, t - 1.3) / rng.uniform(0.5, 1.2))
        e *= 1 + 0.5 * np.sin(2 * math.pi * rng.uniform(2, 6) * t + rng.uniform(0, 6))
        crowd += voice * e
    claps = np.zeros(n)
    clap = band(noise(int(0.03 * SR), 51), 800, 5000) * np.exp(-np.arange(int(0.03 * SR)) / SR / 0.006)
    for k in range(90):
        s = rng.uniform(0.05, 2.6)
        mix_at(claps, clap, s, rng.uniform(0.3, 1.0))
    x = crowd / (np.max(np.abs(crowd)) or 1) + 0.5 * claps / (np.max(np.abs(claps)) or 1)
    return fade_ends(normalise(x), 0.06, 0.6)


def roster_jingle():
    """nbaku: a bright rising flourish: a new duellist has come forward."""
    notes = [62, 65, 67, 69, 72, 74, 77]
    buf = np.zeros(int(1.5 * SR))
    for i, m in enumerate(notes):
        mix_at(buf, pluck(midi(m), 0.9, bright=0.7, seed=i), 0.06 * i, 0.8)
    mix_at(buf, bell(midi(86), 1.0, seed=1), 0.45, 0.5)
    return fade_ends(normalise(buf), 0.002, 0.2)


def hidden_jingle():
    """nato: a low, uneasy descent and a gong: something has changed."""
    notes = [74, 70, 69, 63, 62]
    buf = np.zeros(int(1.8 * SR))
    for i, m in enumerate(notes):
        mix_at(buf, pluck(midi(m - 12), 1.0, bright=0.5, seed=i + 10), 0.09 * i, 0.8)
    mix_at(buf, bell(midi(38), 1.3, seed=2), 0.5, 0.8)
    return fade_ends(normalise(buf), 0.002, 0.3)


# ---------------------------------------------------------------- title music

BPM = 90
BEATS = 48                     # 12 bars of 4: 32 seconds


def music():
    """moruna: a flute over koto and drums in a minor pentatonic mode, made to loop."""
    beat = 60.0 / BPM
    n = int(round(BEATS * beat * SR))
    buf = np.zeros(n)
    # D in-scale: D Eb G A Bb
    scale = [50, 51, 55, 57, 58, 62, 63, 67, 69, 70, 74, 75, 79]
    chords = [(50, 57), (50, 57), (46, 53), (48, 55), (50, 57), (43, 50), (46, 53), (45, 52),
              (50, 57), (50, 57), (46, 53), (45, 52)]
    # koto: a rolling figure on every beat
    pattern = [0, 2, 1, 2]
    for bar in range(12):
        root, fifth = chords[bar]
        tones = [root, fifth, root + 12, fifth + 12]
        for b in range(4):
            for h in range(2):
                step = bar * 4 + b
                m = tones[(pattern[b] + h * 2) % 4]
                mix_at(buf, pluck(midi(m), 1.6, bright=0.55, seed=step * 2 + h),
                       (step + h * 0.5) * beat, 0.32 if h == 0 else 0.22, wrap=True)
        # a low drone note under each bar
        mix_at(buf, pluck(midi(root - 12), 3.2, bright=0.35, seed=500 + bar) * 1.0,
               bar * 4 * beat, 0.45, wrap=True)
    # drums: a heartbeat that thickens at the end of every fourth bar
    for bar in range(12):
        hits = [0, 2.5] if bar % 4 != 3 else [0, 2, 2.5, 3, 3.5]
        for k, h in enumerate(hits):
            mix_at(buf, taiko(0.8, 66, seed=700 + bar * 8 + k, hard=0.6), (bar * 4 + h) * beat,
                   0.55 if h == 0 else 0.35, wrap=True)
    # flute melody: (beat, length in beats, scale index); rests are gaps
    melody = [
        (0, 3, 7), (3, 1, 8), (4, 2, 9), (6, 2, 8), (8, 4, 7), (12, 1.5, 5), (13.5, 0.5, 6),
        (14, 2, 7), (16, 3, 8), (19, 1, 9), (20, 2, 10), (22, 1, 9), (23, 1, 8), (24, 6, 7),
        (30, 1, 5), (31, 1, 6), (32, 3, 7), (35, 1, 9), (36, 2, 10), (38, 2, 11), (40, 3, 10),
        (43, 1, 9), (44, 3, 7), (47, 1, 6),
    ]
    for i, (b, ln, si) in enumerate(melody):
        mix_at(buf, flute(midi(scale[si]), ln * beat + 0.25, seed=900 + i), b * beat, 0.42, wrap=True)
    # wind: a soft band of noise that swells twice per loop
    t = np.arange(n) / SR
    buf += 0.06 * looped_noise(n, 999, 300, 1400) * ((1 - np.cos(2 * math.pi * 2 * t * SR / n)) / 2 + 0.3)
    x = normalise(buf, 0.8)
    return _start_at_quiet_zero(x)


def looped_noise(n, seed, lo, hi):
    """Band noise of n samples whose end runs on into its start: the first half second is a
    cross-fade from what would have followed the end into the noise's own beginning."""
    f = int(0.5 * SR)
    x = band(noise(n + f, seed), lo, hi)
    x /= np.max(np.abs(x)) or 1
    ramp = np.linspace(0, 1, f)
    y = x[:n].copy()
    y[:f] = x[:f] * ramp + x[n:n + f] * (1 - ramp)
    return y


def _start_at_quiet_zero(x):
    """Turn the circle so that it begins on a rising zero crossing close to the first beat;
    the piece stays the same loop, it only starts a few milliseconds later."""
    search = int(0.02 * SR)
    best = 0
    for i in range(1, search):
        if x[i - 1] <= 0 < x[i] or x[i - 1] < 0 <= x[i]:
            best = i
            if abs(x[i]) < 0.003:
                break
    y = np.roll(x, -best)
    return y


ALL = {
    "roster_jingle": roster_jingle, "false_start": false_start, "thunder": thunder,
    "cheer": cheer, "hidden_jingle": hidden_jingle, "strike": strike, "drum": drum,
    "music": music,
}


def build():
    return {name: wav_bytes(fn()) for name, fn in ALL.items()}
