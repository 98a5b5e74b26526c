"""The statistics page: one self-contained HTML file with an SVG chart of the balance over the
spins, one point per recorded spin, and the stake of the coming spin."""

import html
import math
import numbers

WIDTH, HEIGHT = 900, 450
LEFT, RIGHT, TOP, BOTTOM = 90, 20, 40, 50
TICKS = 5
LEGEND_SAMPLE = 24  # the length of a line's sample in the legend
CHARACTER_WIDTH = 7  # a little more than a character of the labels takes


def _money(value):
    return f"{value:.2f}" if isinstance(value, numbers.Real) else html.escape(str(value))


def _span(low, high):
    """A drawing range around [low, high] that is never empty."""
    if low == high:
        return low - 1, high + 1
    margin = (high - low) * 0.05
    return low - margin, high + margin


def _ticks(low, high, smallest_step=0):
    """Round values from ``low`` to ``high``, about TICKS of them, 1, 2 or 5 times a power of
    ten apart."""
    rough = max((high - low) / (TICKS - 1), smallest_step)
    power = 10 ** math.floor(math.log10(rough))
    step = next(factor * power for factor in (1, 2, 5, 10) if factor * power >= rough)
    first = math.ceil(low / step)
    return [index * step for index in range(first, math.floor(high / step) + 1)]


def render_svg(xs, balances, initial_balance, goal_line=None, stop_loss_line=None):
    """The balance over the spins, with the starting balance and, when given, the balances
    of the goal and the stop-loss drawn across."""
    lines = [(initial_balance, "start", "starting balance")]
    if goal_line is not None:
        lines.append((goal_line, "goal", "goal"))
    if stop_loss_line is not None:
        lines.append((stop_loss_line, "stop-loss", "stop-loss line"))
    x_low, x_high = (min(xs), max(xs)) if xs else (0, 1)
    if x_low == x_high:
        x_high = x_low + 1
    heights = [*balances, *(value for value, _, _ in lines)]
    y_low, y_high = _span(min(heights), max(heights))
    plot_width, plot_height = WIDTH - LEFT - RIGHT, HEIGHT - TOP - BOTTOM

    def x_at(x):
        return LEFT + (x - x_low) / (x_high - x_low) * plot_width

    def y_at(y):
        return TOP + (y_high - y) / (y_high - y_low) * plot_height

    parts = [f'<svg xmlns="http://www.w3.org/2000/svg" id="balance-chart" '
             f'viewBox="0 0 {WIDTH} {HEIGHT}" width="{WIDTH}" height="{HEIGHT}" '
             f'role="img" aria-label="Balance over the spins">',
             f'<rect x="{LEFT}" y="{TOP}" width="{plot_width}" height="{plot_height}" '
             f'class="plot"/>']
    for y in _ticks(y_low, y_high):
        parts.append(f'<line x1="{LEFT}" x2="{WIDTH - RIGHT}" y1="{y_at(y):.1f}" '
                     f'y2="{y_at(y):.1f}" class="grid"/>'
                     f'<text x="{LEFT - 6}" y="{y_at(y) + 4:.1f}" class="y-label">{y:.2f}</text>')
    for x in _ticks(x_low, x_high, smallest_step=1):
        parts.append(f'<text x="{x_at(x):.1f}" y="{HEIGHT - BOTTOM + 18}" '
                     f'class="x-label">{x:.0f}</text>')
    parts.append(f'<text x="{LEFT + plot_width / 2}" y="{HEIGHT - 10}" '
                 f'class="axis-name">spin</text>')
    parts.append(f'<text transform="translate(16 {TOP + plot_height / 2}) rotate(-90)" '
                 f'class="axis-name">balance</text>')
    # Named in a legend above the plot rather than beside the lines, which may lie close.
    legend_x = LEFT
    for value, kind, name in lines:
        parts.append(f'<line x1="{LEFT}" x2="{WIDTH - RIGHT}" y1="{y_at(value):.1f}" '
                     f'y2="{y_at(value):.1f}" class="{kind}" data-balance="{_money(value)}"/>')
        label = f"{name} {_money(value)}"
        parts.append(f'<line x1="{legend_x}" x2="{legend_x + LEGEND_SAMPLE}" y1="16" y2="16" '
                     f'class="{kind}"/><text x="{legend_x + LEGEND_SAMPLE + 6}" y="20" '
                     f'class="legend">{label}</text>')
        legend_x += LEGEND_SAMPLE + 6 + CHARACTER_WIDTH * len(label) + 24
    if xs:
        x_scale, y_scale = plot_width / (x_high - x_low), plot_height / (y_high - y_low)
        spots = [(f"{LEFT + (x - x_low) * x_scale:.1f}", f"{TOP + (y_high - y) * y_scale:.1f}",
                  x, _money(y)) for x, y in zip(xs, balances)]
        parts.append(f'<polyline points="{" ".join(f"{cx},{cy}" for cx, cy, _, _ in spots)}" '
                     f'class="balance"/>')
        parts.extend(f'<circle cx="{cx}" cy="{cy}" r="2.5" class="point" data-spin="{x}" '
                     f'data-balance="{money}"><title>spin {x}: {money}</title></circle>'
                     for cx, cy, x, money in spots)
    parts.append("</svg>")
    return "\n".join(parts)


STYLE = """
body { font-family: sans-serif; margin: 1.5em; color: #222; }
h1 { font-size: 1.3em; margin: 0 0 0.4em; }
dl { display: grid; grid-template-columns: max-content max-content; gap: 0.2em 1em; }
dt { color: #666; }
.plot { fill: #fbfbfb; stroke: #ccc; }
.grid { stroke: #e4e4e4; }
.start { stroke: #999; stroke-dasharray: 6 4; }
.goal { stroke: #2ca02c; stroke-width: 1.5; stroke-dasharray: 2 3; }
.stop-loss { stroke: #d62728; stroke-width: 1.5; stroke-dasharray: 2 3; }
.balance { fill: none; stroke: #1f6fb2; stroke-width: 1.5; }
.point { fill: #1f6fb2; }
.y-label { font-size: 11px; text-anchor: end; fill: #555; }
.x-label { font-size: 11px; text-anchor: middle; fill: #555; }
.axis-name { font-size: 12px; text-anchor: middle; fill: #333; }
.legend { font-size: 12px; fill: #333; }
footer { color: #888; font-size: 0.85em; margin-top: 0.8em; }
"""


# What the page says of its run, in its footer.
RUNNING, FINISHED, STOPPED = "Running", "Run finished", "Stopped"


def render_page(caption, code, initial_balance, xs, balances, stake, chart, state,
                updated_at, outcome=None, reason=None):
    """The whole page around ``chart`` (render_svg's); ``state`` is RUNNING, FINISHED or
    STOPPED. While the run goes on the page reloads itself every two seconds; the outcome
    and the sentence that says why the run stopped are shown once the host knows them."""
    finished = state != RUNNING
    last = balances[-1] if balances else initial_balance
    facts = [
        ("Strategy", html.escape(str(code))),
        ("Spins", str(max(xs) if xs else 0)),
        ("Balance", _money(last)),
        ("Starting balance", _money(initial_balance)),
        ("Highest", _money(max(balances)) if balances else "-"),
        ("Lowest", _money(min(balances)) if balances else "-"),
        ("Stake of the coming spin", "-" if finished else _money(stake)),
    ]
    if outcome is not None:
        facts.insert(0, ("Outcome", html.escape(outcome)))
    if reason is not None:
        facts.insert(1, ("Why it stopped", html.escape(reason)))
    refresh = "" if finished else '<meta http-equiv="refresh" content="2">\n'
    return (
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        f"{refresh}<title>{html.escape(str(caption))}: {html.escape(str(code))}</title>\n"
        f"<style>{STYLE}</style>\n</head>\n<body>\n"
        f"<h1>{html.escape(str(caption))}</h1>\n<dl>\n"
        + "".join(f"<dt>{name}</dt><dd>{value}</dd>\n" for name, value in facts)
        + "</dl>\n" + chart + "\n"
        f"<footer>{html.escape(state)}; updated "
        f"{html.escape(updated_at)}</footer>\n</body>\n</html>\n")
