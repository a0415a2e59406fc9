#!/usr/bin/python3
"""The figures of `pelkora --report FILE --format json` against an independent computation.

Every reference figure is computed here with numpy and scipy from its textbook definition:
counting statistics from the counts and their counting times, the decay as a Poisson
maximum-likelihood fit of A e^(-lambda t) + B with errors from the inverse Fisher information,
the likelihood-ratio test of a decay against a constant rate, the dead-time correction
n = m / (1 - m tau), and the plateau's weighted straight line. Series are seeded Poisson data
with known truth, written as run data files; statistical properties are held over many seeds.

    check_report.py PELKORA FIXTURES_DIR WORK_DIR
"""
import datetime
import json
import math
import os
import subprocess
import sys

import numpy as np
from scipy import optimize, stats

PELKORA, FIXTURES, WORK = sys.argv[1], sys.argv[2], sys.argv[3]
failures = []
# The closest agreement seen for each figure, as digits, and figures measured over many seeds:
# printed at the end for the record.
agreement = {}
measured = {}


def check(ok, what):
    if not ok:
        failures.append(what)


def close(name, got, want, rtol, atol=0.0, case=""):
    """got agrees with want within rtol (relative) or atol; the digits of agreement are kept."""
    if got is None or want is None or not np.isfinite(want):
        check(got == want, f"{case}: {name} is {got}, reference {want}")
        return
    diff = abs(got - want)
    check(diff <= max(rtol * abs(want), atol), f"{case}: {name} {got!r}, reference {want!r}")
    digits = 16.0 if diff == 0 else -math.log10(diff / max(abs(want), 1e-300))
    agreement[name] = min(agreement.get(name, 99.0), digits)


# ---- run data files ----------------------------------------------------------------------

START = datetime.datetime(1995, 1, 6, 13, 0, 0)


def row(run, volts, count, elapsed, end_s=None):
    """A row as the program writes it; end_s: when counting ended, whole seconds after START
    (None: a row without time and date)."""
    head = f"{run:<4d}\t{volts:<6d}\t{count:<7d}\t{elapsed:<6.2f}"
    if end_s is None:
        return head
    at = START + datetime.timedelta(seconds=int(end_s))
    hour = at.hour % 12 if at.hour != 12 else 12
    if at.hour == 0:
        hour = 0
    tod = f"{hour}:{at.minute:02d}:{at.second:02d} {'am' if at.hour < 12 else 'pm'}"
    date = at.strftime("%a %b ") + f"{at.day:02d} {at.year}"
    return f"{head}\t{tod}\t{date}"


def write_file(name, rows):
    path = os.path.join(WORK, name)
    with open(path, "w") as f:
        f.write("Run\tVoltage\tCount\tElapsed\tTime Of Day\tDate\n")
        for r in rows:
            f.write(r + "\n")
    return path


def report(paths, *args):
    """The JSON report of each file, in order."""
    out = subprocess.run([PELKORA, "--report", *paths, "--format", "json", *args],
                         capture_output=True, text=True, check=True)
    lines = out.stdout.splitlines()
    assert len(lines) == len(paths), out.stdout
    return [json.loads(line) for line in lines]


# ---- counting statistics -------------------------------------------------------------------


def reference_statistics(counts, times):
    """Textbook counting statistics of runs with counts N_i in times t_i: the figures are counts
    when every time is the same, else rates r_i = N_i / t_i about the pooled rate."""
    n = len(counts)
    N = np.asarray(counts, float)
    t = np.asarray(times, float)
    pooled = N.sum() / t.sum()
    expected = pooled * t  # each run's own counting time
    chi2 = float(np.sum((N - expected) ** 2 / expected))
    dof = n - 1
    p = float(min(1.0, 2 * min(stats.chi2.cdf(chi2, dof), stats.chi2.sf(chi2, dof))))
    ref = {"chi_square": chi2, "dof": dof, "p_two_tailed": p}
    if np.all(t == t[0]):
        ref.update(mean_counts=N.mean(), sd_counts=N.std(ddof=1), sqrt_mean_counts=math.sqrt(N.mean()),
                   sem_counts=N.std(ddof=1) / math.sqrt(n))
    else:
        r = N / t
        # Weights t_i (the inverse of each rate's Poisson variance up to a common factor), that
        # factor estimated from the scatter: var(pooled) = sum t_i (r_i - pooled)^2 / ((n-1) sum t).
        sem = math.sqrt(np.sum(t * (r - pooled) ** 2) / ((n - 1) * t.sum()))
        ref.update(mean_cps=pooled, sd_cps=r.std(ddof=1),
                   poisson_sd_cps=math.sqrt(pooled * np.mean(1 / t)), sem_cps=sem)
    if p >= 0.05:
        ref["verdict"] = "consistent with Poisson statistics"
    else:
        ref["verdict"] = "more spread than Poisson" if stats.chi2.sf(chi2, dof) < 0.5 else \
            "less spread than Poisson"
    return ref


def series_rows(counts, times, volts=950, gap=2):
    rows, end = [], 0
    for i, (c, t) in enumerate(zip(counts, times)):
        end += math.ceil(t) + gap
        rows.append(row(i + 1, volts, int(c), t, end))
    return rows


def check_statistics():
    rng = np.random.default_rng(2101)
    cases = []
    # (rate cps, runs, counting times): equal, unequal, and times that differ by 0.1 %
    shapes = [(10.0, 20, [10.0]), (3.0, 12, [1.0]), (250.0, 30, [10.0]),
              (40.0, 25, [3.0, 10.0, 30.0]), (1e6, 10, [10.0, 10.01]), (0.4, 40, [5.0, 60.0])]
    for k, (rate, n, choices) in enumerate(shapes):
        for seed in range(8):
            times = [choices[i % len(choices)] for i in range(n)]
            counts = rng.poisson(rate * np.asarray(times))
            cases.append((f"statistics_{k}_{seed}.tsv", counts, times))
    # More spread than Poisson: a rate that wanders from run to run (no trend in time).
    for seed in range(4):
        times = [10.0] * 20
        counts = rng.poisson(100 * rng.gamma(25, 1 / 25, size=20) * 10)
        cases.append((f"statistics_wander_{seed}.tsv", counts, times))
    paths = [write_file(name, series_rows(c, t)) for name, c, t in cases]
    verdicts = {}
    for (name, counts, times), got in zip(cases, report(paths)):
        st = got["statistics"]
        ref = reference_statistics(counts, times)
        verdicts[ref["verdict"]] = verdicts.get(ref["verdict"], 0) + 1
        check(got["decay"] is None and not st["about_decay"], f"{name}: a steady series decays")
        for key, want in ref.items():
            if key == "verdict":
                check(st["verdict"] == want, f"{name}: verdict {st['verdict']!r}, reference {want!r}")
            elif key == "dof":
                check(st["dof"] == want, f"{name}: dof {st['dof']}, reference {want}")
            else:
                close(key, st[key], want, 1e-9, case=name)
        # The other unit's figures are null.
        unit = "mean_counts" if "mean_counts" not in ref else "mean_cps"
        check(st[unit] is None, f"{name}: {unit} given too")
    # Both sides of the verdict were met (else the comparison of verdicts proved little).
    check(len(verdicts) >= 2, f"verdicts met: {verdicts}")
    measured["verdicts of the seeded series"] = verdicts


def check_dead_time():
    """Each run's rate corrected on its own, n = m / (1 - m tau), before the statistics."""
    rng = np.random.default_rng(2102)
    tau = 2e-4
    cases = []
    for seed in range(6):
        # A true rate of 2000 cps loses about 29 % of its counts in a counter dead 200 us a count.
        true = 2000.0
        measured = true / (1 + true * tau)
        times = [10.0] * 15 if seed % 2 == 0 else [10.0, 30.0] * 8
        counts = rng.poisson(measured * np.asarray(times))
        cases.append((f"dead_{seed}.tsv", counts, times))
    paths = [write_file(name, series_rows(c, t)) for name, c, t in cases]
    for (name, counts, times), got in zip(cases, report(paths, "--dead-time", str(tau))):
        check(got["dead_time_s"] == tau, f"{name}: dead time {got['dead_time_s']}")
        st = got["statistics"]
        N = np.asarray(counts, float)
        t = np.asarray(times, float)
        m = N / t
        n_true = m / (1 - m * tau)
        if np.all(t == t[0]):
            c = n_true * t
            close("dead-time mean_counts", st["mean_counts"], c.mean(), 1e-9, case=name)
            close("dead-time sd_counts", st["sd_counts"], c.std(ddof=1), 1e-9, case=name)
        else:
            pooled = np.sum(n_true * t) / t.sum()
            close("dead-time mean_cps", st["mean_cps"], pooled, 1e-9, case=name)
            close("dead-time sd_cps", st["sd_cps"], n_true.std(ddof=1), 1e-9, case=name)
        # And the corrected rate is the true one, within its counting error.
        rate = st["mean_counts"] / t[0] if st["equal_times"] else st["mean_cps"]
        error = math.sqrt(N.sum()) / t.sum() / (1 - N.sum() / t.sum() * tau) ** 2
        check(abs(rate - 2000.0) < 4 * error, f"{name}: corrected rate {rate}, true 2000")


# ---- decay ---------------------------------------------------------------------------------


# Gauss-Legendre nodes for the counts a dead counter records over a run.
NODES, NODE_WEIGHTS = np.polynomial.legendre.leggauss(8)


def expected_counts(theta, t, e, tau=0.0):
    """Counts A e^(-lambda s) + B gives over [t, t + e]; theta = (A, ln lambda, B). A counter
    dead tau seconds after each count (non-paralysable) records n / (1 + n tau) of a rate n."""
    a, u, b = theta
    lam = math.exp(u)
    if tau == 0:
        g = np.exp(-lam * t) * -np.expm1(-lam * e) / lam
        return a * g + b * e
    s = t[:, None] + e[:, None] * (NODES + 1) / 2
    n = a * np.exp(-lam * s) + b
    return (n / (1 + n * tau)) @ NODE_WEIGHTS * e / 2


def expected_gradient(theta, t, e, tau=0.0):
    a, u, b = theta
    lam = math.exp(u)
    if tau == 0:
        g = np.exp(-lam * t) * -np.expm1(-lam * e) / lam
        dg_dlam = -t * g + np.exp(-lam * t) * (e * np.exp(-lam * e) / lam +
                                               np.expm1(-lam * e) / lam ** 2)
        return np.stack([g, a * lam * dg_dlam, e])
    s = t[:, None] + e[:, None] * (NODES + 1) / 2
    x = np.exp(-lam * s)
    k = 1 / (1 + (a * x + b) * tau) ** 2
    return np.stack([(k * d) @ NODE_WEIGHTS * e / 2
                     for d in (x, -a * lam * s * x, np.ones_like(x))])


def poisson_nll(theta, t, e, N, tau=0.0):
    mu = expected_counts(theta, t, e, tau)
    if not np.all(mu > 0):
        return np.inf
    return float(np.sum(mu - N * np.log(mu)))


class Fit:
    pass


def fit_decay(t, e, N, tau=0.0):
    """Poisson maximum likelihood of A e^(-lambda t) + B over runs [t_i, t_i + e_i] with counts
    N_i: a profile over lambda for the start, then BFGS on the log-likelihood, then Fisher
    scoring to polish. Errors from the inverse Fisher information, scaled by chi2/dof when the
    counts scatter more than Poisson's."""
    span = float(np.max(t + e) - np.min(t))
    best = None
    for half in span * np.logspace(-2, 2, 80):
        lam = math.log(2) / half
        g = np.exp(-lam * t) * -np.expm1(-lam * e) / lam
        X = np.stack([g, e], axis=1) / (1 + N / e * tau)[:, None]
        w = 1 / np.maximum(N, 1)
        coef, *_ = np.linalg.lstsq(X * np.sqrt(w)[:, None], N * np.sqrt(w), rcond=None)
        theta = np.array([coef[0], math.log(lam), coef[1]])
        if coef[0] <= 0:
            continue
        nll = poisson_nll(theta, t, e, N, tau)
        if best is None or nll < best[0]:
            best = (nll, theta)
    if best is None:
        return None
    theta = best[1]
    scale = np.array([max(abs(theta[0]), 1.0), 1.0, max(abs(theta[2]), 1.0)])

    def f(x):
        if abs(x[1]) > 30:
            return np.inf
        return poisson_nll(x * scale, t, e, N, tau)

    def grad(x):
        th = x * scale
        mu = expected_counts(th, t, e, tau)
        if not np.all(mu > 0):
            return np.zeros(3)
        return expected_gradient(th, t, e, tau) @ (1 - N / mu) * scale

    res = optimize.minimize(f, theta / scale, jac=grad, method="BFGS", options={"gtol": 1e-12})
    if np.isfinite(res.fun) and res.fun <= best[0]:
        theta = res.x * scale
    # Fisher scoring, each step halved until the likelihood does not fall.
    for _ in range(30):
        mu = expected_counts(theta, t, e, tau)
        J = expected_gradient(theta, t, e, tau)
        step = np.linalg.solve((J / mu) @ J.T, J @ (N / mu - 1))
        now = poisson_nll(theta, t, e, N, tau)
        for _ in range(40):
            if abs(theta[1] + step[1]) < 30 and poisson_nll(theta + step, t, e, N, tau) <= now + 1e-9:
                break
            step = step / 2
        theta = theta + step
        if np.all(np.abs(step) <= 1e-13 * np.maximum(np.abs(theta), 1)):
            break
    mu = expected_counts(theta, t, e, tau)
    J = expected_gradient(theta, t, e, tau)
    cov = np.linalg.inv((J / mu) @ J.T)
    fit = Fit()
    fit.chi2 = float(np.sum((N - mu) ** 2 / mu))
    fit.dof = len(N) - 3
    cov = cov * max(1.0, fit.chi2 / fit.dof)
    fit.theta = theta
    fit.a, fit.a_error = theta[0], float(np.sqrt(cov[0, 0]))
    fit.lam = math.exp(theta[1])
    fit.half_life = math.log(2) / fit.lam
    fit.half_life_error = fit.half_life * float(np.sqrt(cov[1, 1]))
    fit.lam_error = fit.lam * float(np.sqrt(cov[1, 1]))
    fit.b, fit.b_error = theta[2], float(np.sqrt(cov[2, 2]))
    # The likelihood ratio of this curve against the best constant rate, sum N / sum t.
    flat = e * N.sum() / e.sum()
    nll_flat = float(np.sum(flat - N * np.log(flat)))
    fit.lr = 2 * (nll_flat - poisson_nll(theta, t, e, N, tau))
    return fit


def simulate_decay(rng, half_life, a, b, runs, elapsed, period, with_times=True, pause_at=None,
                   tau=0.0):
    """Counts of a decay in runs of `elapsed` s every `period` s (a pause of pause_at[1] s after
    run pause_at[0]); the run times as the file gives them: ends in whole seconds."""
    lam = math.log(2) / half_life
    rows, t, e, N = [], [], [], []
    end = 100
    first_start = None
    clock = 0.0  # the counting time so far, for rows without times
    for i in range(runs):
        end += period
        if pause_at and i == pause_at[0]:
            end += pause_at[1]
        start = end - elapsed
        if first_start is None:
            first_start = start
        s = start - first_start
        mu = expected_counts((a, math.log(lam), b), np.array([s]), np.array([elapsed]), tau)[0]
        count = int(rng.poisson(mu))
        rows.append(row(i + 1, 950, count, elapsed, end if with_times else None))
        t.append(s if with_times else clock)
        clock += elapsed
        e.append(elapsed)
        N.append(count)
    return rows, np.array(t), np.array(e), np.array(N, float)


def check_decay_fit(name, got, ref, rtol):
    d = got["decay"]
    check(d is not None, f"{name}: no decay found")
    if d is None or ref is None:
        check(ref is not None, f"{name}: reference fit failed")
        return
    close("half_life_s", d["half_life_s"], ref.half_life, rtol, case=name)
    close("half_life_error_s", d["half_life_error_s"], ref.half_life_error, 10 * rtol, case=name)
    close("decay_constant_per_s", d["decay_constant_per_s"], ref.lam, rtol, case=name)
    close("initial_rate_cps", d["initial_rate_cps"], ref.a, rtol, case=name)
    close("initial_rate_error_cps", d["initial_rate_error_cps"], ref.a_error, 10 * rtol, case=name)
    # The background may lie near zero: held to a fraction of its error.
    close("background_cps", d["background_cps"], ref.b, rtol, atol=rtol * ref.b_error, case=name)
    close("background_error_cps", d["background_error_cps"], ref.b_error, 10 * rtol, case=name)
    close("fit_chi_square", d["fit_chi_square"], ref.chi2, 10 * rtol, case=name)
    check(d["fit_dof"] == ref.dof, f"{name}: fit dof {d['fit_dof']}, reference {ref.dof}")
    # The series' counting statistics are then about the fitted curve.
    st = got["statistics"]
    check(st["about_decay"] and st["dof"] == ref.dof, f"{name}: statistics not about the decay")
    p = min(1.0, 2 * min(stats.chi2.cdf(ref.chi2, ref.dof), stats.chi2.sf(ref.chi2, ref.dof)))
    close("p_two_tailed about the decay", st["p_two_tailed"], p, 10 * rtol, case=name)


# Both fits solve the same likelihood equations; the program's solver stops when a step
# changes a parameter by less than 1e-9 of itself (and reweights until 1e-7), the reference
# polishes to 1e-13. So the values agree to about six digits, and the errors, taken from the
# curvature at those points, to about five.
FIT_RTOL = 1e-5


def check_decay():
    rng = np.random.default_rng(2103)
    # (name, half-life, A cps, B cps, runs, elapsed, period, with times, pause)
    shapes = [("back_to_back", 153.0, 400.0, 5.0, 40, 10.0, 10, True, None),
              ("gaps", 153.0, 400.0, 5.0, 40, 10.0, 15, True, None),
              ("pause", 153.0, 400.0, 5.0, 40, 10.0, 15, True, (20, 300)),
              ("no_times", 153.0, 400.0, 5.0, 40, 10.0, 10, False, None),
              ("long_runs", 20.0, 700.0, 2.0, 12, 30.0, 31, True, None),
              ("unequal", 600.0, 80.0, 10.0, 30, 60.0, 65, True, None)]
    cases = []
    for name, half, a, b, runs, elapsed, period, times, pause in shapes:
        for seed in range(5):
            rows, t, e, N = simulate_decay(rng, half, a, b, runs, elapsed, period, times, pause)
            cases.append((f"decay_{name}_{seed}.tsv", rows, t, e, N))
    paths = [write_file(c[0], c[1]) for c in cases]
    for (name, rows, t, e, N), got in zip(cases, report(paths)):
        check_decay_fit(name, got, fit_decay(t, e, N), FIT_RTOL)
        if "no_times" in name:
            check(got["decay"] is not None and got["decay"]["assumed_back_to_back"],
                  f"{name}: runs without times not said to be taken back to back")

    # The error covers the truth about 68 % of the time: 200 seeds of a 153 s decay, 30 s runs.
    cover, cases = 0, []
    for seed in range(200):
        rows, t, e, N = simulate_decay(rng, 153.0, 60.0, 3.0, 30, 30.0, 32)
        cases.append((f"cover_{seed}.tsv", rows, t, e, N))
    paths = [write_file(c[0], c[1]) for c in cases]
    for (name, rows, t, e, N), got in zip(cases, report(paths)):
        d = got["decay"]
        check(d is not None, f"{name}: no decay found")
        if d is None:
            continue
        cover += abs(d["half_life_s"] - 153.0) <= d["half_life_error_s"]
        if int(name.split("_")[1].split(".")[0]) < 20:
            check_decay_fit(name, got, fit_decay(t, e, N), FIT_RTOL)
    # 200 trials at 68.3 %: a standard deviation of 3.3 %; four of them either way.
    check(0.55 <= cover / 200 <= 0.81, f"half-life error covers the truth in {cover} of 200")
    measured["half-life error covers the truth (of 200)"] = cover


def check_dead_time_decay():
    """A decay at rates where the counter loses up to a third of its counts: with the dead time
    the fit finds the truth that a fit of the recorded counts with their losses finds."""
    rng = np.random.default_rng(2106)
    tau = 1e-4
    cases = []
    for seed in range(10):
        rows, t, e, N = simulate_decay(rng, 153.0, 5000.0, 20.0, 60, 10.0, 12, tau=tau)
        cases.append((f"dead_decay_{seed}.tsv", rows, t, e, N))
    paths = [write_file(c[0], c[1]) for c in cases]
    raw = report(paths)
    for (name, rows, t, e, N), got, plain in zip(cases, report(paths, "--dead-time", str(tau)), raw):
        d, ref = got["decay"], fit_decay(t, e, N, tau)
        check(d is not None, f"{name}: no decay found with the dead time")
        if d is None:
            continue
        # The program compares each run with the curve's mean rate over the run, lost counts
        # taken off that mean, where the reference integrates the loss over the run: the two
        # differ at the second order in lambda times the run's length, a small part of an error.
        for key, want, error in (("half_life_s", ref.half_life, ref.half_life_error),
                                 ("initial_rate_cps", ref.a, ref.a_error),
                                 ("background_cps", ref.b, ref.b_error)):
            close("dead-time decay " + key, d[key], want, 0, atol=0.05 * error, case=name)
        close("dead-time decay half_life_error_s", d["half_life_error_s"], ref.half_life_error,
              0.02, case=name)
        check(abs(d["half_life_s"] - 153.0) <= 4 * d["half_life_error_s"],
              f"{name}: half-life {d['half_life_s']} ± {d['half_life_error_s']}, true 153")
        # Without it the recorded counts do not fit, and a note says why that may be.
        notes = " ".join(plain["notes"])
        check("dead time" in notes, f"{name}: no note of the dead time without it: {notes!r}")


def fit_two_decays(t, e, N):
    """Poisson maximum likelihood of A1 e^(-lambda1 t) + A2 e^(-lambda2 t) + B, started from the
    best pair of decay constants on a grid, polished by Fisher scoring; errors as for one."""
    def shapes(lams):
        return [np.exp(-lam * t) * -np.expm1(-lam * e) / lam for lam in lams]

    def mu_of(th):
        g = shapes((math.exp(th[1]), math.exp(th[3])))
        return th[0] * g[0] + th[2] * g[1] + th[4] * e

    def nll(th):
        mu = mu_of(th)
        return float(np.sum(mu - N * np.log(mu))) if np.all(mu > 0) else np.inf

    def jac(th):
        cols = []
        for k in (0, 2):
            lam = math.exp(th[k + 1])
            g = np.exp(-lam * t) * -np.expm1(-lam * e) / lam
            dg = -t * g + np.exp(-lam * t) * (e * np.exp(-lam * e) / lam + np.expm1(-lam * e) / lam ** 2)
            cols += [g, th[k] * lam * dg]
        return np.stack(cols + [e])

    span = float(np.max(t + e) - np.min(t))
    halves = span * np.logspace(-2.5, 1, 36)
    best = None
    for i, h1 in enumerate(halves):
        for h2 in halves[i + 2:]:
            lams = (math.log(2) / h1, math.log(2) / h2)
            X = np.stack(shapes(lams) + [e], axis=1)
            w = np.sqrt(1 / np.maximum(N, 1))
            coef, *_ = np.linalg.lstsq(X * w[:, None], N * w, rcond=None)
            if coef[0] <= 0 or coef[1] <= 0:
                continue
            th = np.array([coef[0], math.log(lams[0]), coef[1], math.log(lams[1]), coef[2]])
            v = nll(th)
            if best is None or v < best[0]:
                best = (v, th)
    th = best[1]
    for _ in range(100):
        mu = mu_of(th)
        J = jac(th)
        step = np.linalg.solve((J / mu) @ J.T, J @ (N / mu - 1))
        now = nll(th)
        for _ in range(60):
            if nll(th + step) <= now + 1e-9:
                break
            step = step / 2
        th = th + step
        if np.all(np.abs(step) <= 1e-12 * np.maximum(np.abs(th), 1)):
            break
    mu = mu_of(th)
    J = jac(th)
    chi2 = float(np.sum((N - mu) ** 2 / mu))
    cov = np.linalg.inv((J / mu) @ J.T) * max(1.0, chi2 / (len(N) - 5))
    comps = []
    for k in (0, 2):
        lam = math.exp(th[k + 1])
        half = math.log(2) / lam
        comps.append((half, half * math.sqrt(cov[k + 1, k + 1]), th[k], math.sqrt(cov[k, k])))
    return sorted(comps), chi2


def check_two_decays():
    """Activated silver: Ag-110 (24.6 s) and Ag-108 (142.9 s), ten minutes of 5 s runs."""
    rng = np.random.default_rng(2107)
    l1, l2 = math.log(2) / 24.6, math.log(2) / 142.9
    cases = []
    for seed in range(10):
        t = np.arange(120) * 5.0
        e = np.full(120, 5.0)
        mu = (300 / l1 * np.exp(-l1 * t) * -np.expm1(-l1 * e) +
              30 / l2 * np.exp(-l2 * t) * -np.expm1(-l2 * e) + 0.5 * e)
        N = rng.poisson(mu).astype(float)
        rows = [row(i + 1, 950, int(c), 5.0, 100 + 5 * (i + 1)) for i, c in enumerate(N)]
        cases.append((f"silver_{seed}.tsv", rows, t, e, N))
    paths = [write_file(c[0], c[1]) for c in cases]
    for (name, rows, t, e, N), got in zip(cases, report(paths)):
        d = got["decay"]
        check(d is not None and len(d["components"]) == 2, f"{name}: not two half-lives")
        if d is None or len(d["components"]) != 2:
            continue
        ref, chi2 = fit_two_decays(t, e, N)
        for c, (half, half_error, a, a_error) in zip(d["components"], ref):
            close("two decays half_life_s", c["half_life_s"], half, FIT_RTOL, case=name)
            close("two decays half_life_error_s", c["half_life_error_s"], half_error,
                  10 * FIT_RTOL, case=name)
            close("two decays initial_rate_cps", c["initial_rate_cps"], a, FIT_RTOL, case=name)
            close("two decays initial_rate_error_cps", c["initial_rate_error_cps"], a_error,
                  10 * FIT_RTOL, case=name)
        close("two decays fit_chi_square", d["fit_chi_square"], chi2, 10 * FIT_RTOL, case=name)


def check_decision():
    """The decision "decays or not" against the likelihood-ratio test at the 0.1 % level."""
    rng = np.random.default_rng(2104)
    SEEDS = 150
    needed = stats.chi2.isf(0.001, 2)
    cases = []
    for seed in range(SEEDS):
        # A weak decay, 5 cps over 50 cps, 1000 s in 10 s runs
        rows, t, e, N = simulate_decay(rng, 153.0, 5.0, 50.0, 100, 10.0, 10)
        cases.append((f"weak_{seed}.tsv", rows, t, e, N, True))
    for seed in range(SEEDS):
        rows, t, e, N = simulate_decay(rng, 153.0, 0.0, 50.0, 100, 10.0, 10)
        cases.append((f"steady_{seed}.tsv", rows, t, e, N, False))
    paths = [write_file(c[0], c[1]) for c in cases]
    found = {True: 0, False: 0}
    decided = {True: 0, False: 0}
    differ = []
    for (name, rows, t, e, N, decays), got in zip(cases, report(paths)):
        ref = fit_decay(t, e, N)
        ref_found = ref is not None and ref.lr > needed
        # A fall without a half-life that fits is the test's "decays" too.
        falls = got["decay"] is not None or any("rate falls" in n for n in got["notes"])
        found[decays] += falls
        decided[decays] += ref_found
        if falls != ref_found:
            lr = ref.lr if ref else 0.0
            differ.append(f"{name} LR {lr:.2f}")
            check(abs(lr - needed) < needed / 2, f"{name}: decision differs at a ratio of {lr:.2f}")
        if got["decay"] is not None and ref_found:
            # Weak decays: the fit still agrees, to a fraction of its error.
            d = got["decay"]
            close("weak-decay half_life_s", d["half_life_s"], ref.half_life, 1e-4, case=name)
    # The two decisions differ only for likelihood ratios next to the level (checked above): the
    # program also divides by the scatter beyond Poisson's.
    check(len(differ) <= SEEDS // 20, f"decisions differ from the likelihood-ratio test: {differ}")
    check(found[False] == 0, f"{found[False]} of {SEEDS} steady series called a decay")
    check(found[True] >= 0.8 * SEEDS, f"a 5 cps decay over 50 cps found in {found[True]} of {SEEDS}")
    measured[f"found of {SEEDS} (program, likelihood-ratio test): 5 cps over 50, steady"] = \
        (found[True], decided[True], found[False], decided[False])


# ---- plateau --------------------------------------------------------------------------------


def plateau_rate(v, plateau_cps, slope_pct, knee=860.0, end=1150.0):
    """A tube's counting rate: a rise at the knee, a straight plateau, a discharge above end."""
    rise = 1 / (1 + np.exp(-(v - knee) / 8.0))
    line = plateau_cps * (1 + slope_pct / 100 * (v - 900) / 100)
    runaway = np.where(v > end, np.exp((v - end) / 15.0), 1.0)
    return rise * line * runaway


def reference_plateau(volts, counts, times, start_v, end_v):
    """The weighted straight line over the plateau's points (weights: counting errors), slope
    in % of the line's rate at the plateau start per 100 V, errors scaled by chi2/dof above 1."""
    v, N, t = (np.asarray(x, float) for x in (volts, counts, times))
    on = (v >= start_v) & (v <= end_v)
    v, N, t = v[on], N[on], t[on]
    r, s = N / t, np.sqrt(np.maximum(N, 1)) / t
    coef, cov = np.polyfit(v - start_v, r, 1, w=1 / s, cov="unscaled")
    b, a = coef
    chi2 = float(np.sum(((r - (a + b * (v - start_v))) / s) ** 2))
    cov = cov * max(1.0, chi2 / (len(v) - 2))
    op = start_v + (end_v - start_v) / 3
    x = op - start_v
    return {"slope_pct_per_100v": 1e4 * b / a,
            "slope_error_pct_per_100v": 1e4 * float(np.sqrt(cov[0, 0])) / a,
            "operating_v": op,
            "rate_at_operating_cps": a + b * x,
            "rate_at_operating_error_cps": math.sqrt(cov[1, 1] + 2 * x * cov[0, 1] + x * x * cov[0, 0]),
            "fit_chi_square": chi2}


def plateau_rows(rng, slope_pct, step=25, elapsed=30.0):
    volts = list(range(700, 1251, step))
    counts = [int(rng.poisson(plateau_rate(v, 200.0, slope_pct) * elapsed)) for v in volts]
    rows = [row(i + 1, v, c, elapsed, 60 + 35 * i) for i, (v, c) in enumerate(zip(volts, counts))]
    return rows, volts, counts, [elapsed] * len(volts)


def check_plateau():
    rng = np.random.default_rng(2105)
    cases = []
    for slope in (5.0, 25.0):
        for seed in range(25):
            rows, v, c, t = plateau_rows(rng, slope)
            cases.append((f"plateau_{slope:.0f}_{seed}.tsv", slope, rows, v, c, t))
    paths = [write_file(c[0], c[2]) for c in cases]
    # Truth: the rate reaches 1 % of the plateau at 823 V, the curve is within a standard error
    # of the line from about 900 V, and leaves it above 1150 V.
    ends_right = {5.0: 0, 25.0: 0}
    for (name, slope, rows, v, c, t), got in zip(cases, report(paths)):
        p = got["plateau"]
        check(p is not None, f"{name}: no plateau")
        if p is None:
            continue
        ref = reference_plateau(v, c, t, p["start_v"], p["end_v"])
        if p["outliers"] == 0:
            for key, want in ref.items():
                close(key, p[key], want, 1e-9, case=name)
        ends_right[slope] += (abs(p["threshold_v"] - 825) <= 25 and p["start_v"] <= 925 and
                              abs(p["end_v"] - 1150) <= 25 and abs(p["breakdown_v"] - 1175) <= 25)
        # The fitted slope is the true one within four of its errors.
        check(abs(p["slope_pct_per_100v"] - slope * 100 / (100 + slope * (p["start_v"] - 900) / 100))
              <= 4 * p["slope_error_pct_per_100v"] + 1.0, f"{name}: slope {p['slope_pct_per_100v']}")
    for slope, n in ends_right.items():
        check(n >= 23, f"plateau {slope} %/100 V: ends within a step of the truth in {n} of 25")
    measured["plateau ends within a step of the truth (5 %, 25 %/100 V) of 25"] = \
        (ends_right[5.0], ends_right[25.0])


# ---- data of the teaching lab ---------------------------------------------------------------


def read_fixture(name):
    """Counts, times and voltages of a typed-in run data file (comment lines start with #)."""
    volts, counts, times, ends = [], [], [], []
    with open(os.path.join(FIXTURES, name)) as f:
        for line in f:
            if line.startswith("#") or line.startswith("Run") or not line.strip():
                continue
            fields = [x.strip() for x in line.split("\t")]
            volts.append(int(fields[1]))
            counts.append(int(fields[2]))
            times.append(float(fields[3]))
            h, m, s = (int(x) for x in fields[4].split()[0].split(":"))
            h = h % 12 + (12 if fields[4].endswith("pm") else 0)
            ends.append(h * 3600 + m * 60 + s)
    return np.array(volts), np.array(counts, float), np.array(times), np.array(ends, float)


def check_teaching_lab():
    path = os.path.join(WORK, "ba137m.tsv")
    volts, N, e, ends = read_fixture("ba137m.tsv")
    # The program reads the file without its comment lines.
    with open(os.path.join(FIXTURES, "ba137m.tsv")) as f, open(path, "w") as out:
        out.writelines(line for line in f if not line.startswith("#"))
    starts = ends - e
    t = starts - starts[0]
    got = report([path])[0]
    ref = fit_decay(t, e, N)
    check_decay_fit("ba137m.tsv", got, ref, FIT_RTOL)
    d = got["decay"]
    if d is not None:
        check(abs(d["half_life_s"] - 153.1) <= 2 * d["half_life_error_s"],
              f"Ba-137m half-life {d['half_life_s']} ± {d['half_life_error_s']}, known 153.1 s")
        measured["Ba-137m half-life (s)"] = (round(d["half_life_s"], 2),
                                              round(d["half_life_error_s"], 2))

    path = os.path.join(WORK, "gm_plateau.tsv")
    with open(os.path.join(FIXTURES, "gm_plateau.tsv")) as f, open(path, "w") as out:
        out.writelines(line for line in f if not line.startswith("#"))
    volts, N, e, ends = read_fixture("gm_plateau.tsv")
    p = report([path])[0]["plateau"]
    check(p is not None, "gm_plateau.tsv: no plateau")
    if p is not None:
        for key, want in reference_plateau(volts, N, e, p["start_v"], p["end_v"]).items():
            close(key, p[key], want, 1e-9, case="gm_plateau.tsv")
        measured["school tube plateau (start, end, slope, operating)"] = \
            (p["start_v"], p["end_v"], round(p["slope_pct_per_100v"], 2), p["operating_v"])


def main():
    os.makedirs(WORK, exist_ok=True)
    # A steady series' fit wanders to the ends of the decay constant's range: infinities there
    # are values of the search, not faults.
    np.seterr(all="ignore")
    for part in (check_statistics, check_dead_time, check_decay, check_dead_time_decay,
                 check_two_decays, check_decision, check_plateau, check_teaching_lab):
        part()
    for name, digits in agreement.items():
        print(f"{name}: agrees to {digits:.1f} digits")
    for name, value in measured.items():
        print(f"{name}: {value}")
    for f in failures:
        print("FAILED:", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
