// Small SVG charts for the console's panels: linear scales, round ticks labelled on both
// axes, lines, filled bands between two series and labelled horizontal markers. The
// elements carry their classes for the panels' styles and their values as data-* for tests.
var Charts = (function () {
    'use strict';

    var SVG = 'http://www.w3.org/2000/svg';

    // Digits after the point that a step needs (0.05 -> 2, 20 -> 0).
    function decimalsOf(step) {
        return Math.max(0, -Math.floor(Math.log10(step) + 1e-9));
    }

    // 1, 2 or 5 times a power of ten, near span / count.
    function niceStep(span, count, integer) {
        var raw = span / Math.max(count, 1);
        var power = Math.pow(10, Math.floor(Math.log10(raw)));
        var fraction = raw / power;
        var step = (fraction < 1.5 ? 1 : fraction < 3 ? 2 : fraction < 7 ? 5 : 10) * power;
        return integer ? Math.max(1, step) : step;
    }

    // About `count` ticks at round values over [low, high]: {low, high, step, decimals,
    // values}, where low and high are the outer ticks when `nice` (the range widened to
    // them), else the range itself with the ticks inside it.
    function niceTicks(low, high, count, options) {
        options = options || {};
        if (!(high > low)) {  // one value: a range around it
            var pad = options.integer ? 1 : (Math.abs(low) * 0.05 || 1);
            low -= pad;
            high += pad;
        }
        var step = niceStep(high - low, count || 5, options.integer);
        var decimals = decimalsOf(step);
        var first = Math.ceil(low / step - 1e-9) * step;
        var last = Math.floor(high / step + 1e-9) * step;
        if (options.nice) {
            first = Math.floor(low / step + 1e-9) * step;
            last = Math.ceil(high / step - 1e-9) * step;
        }
        var values = [];
        for (var index = 0; first + index * step <= last + step * 1e-6; index += 1) {
            values.push(Number((first + index * step).toFixed(decimals)));
        }
        return {low: options.nice ? values[0] : low,
                high: options.nice ? values[values.length - 1] : high,
                step: step, decimals: decimals, values: values};
    }

    // The map of [domain[0], domain[1]] onto [range[0], range[1]].
    function linear(domain, range) {
        var scale = function (value) {
            if (domain[1] === domain[0]) {
                return (range[0] + range[1]) / 2;
            }
            return range[0] + (value - domain[0]) / (domain[1] - domain[0]) *
                (range[1] - range[0]);
        };
        scale.domain = domain.slice();
        scale.range = range.slice();
        return scale;
    }

    function element(name, attributes, parent) {
        var made = document.createElementNS(SVG, name);
        Object.keys(attributes || {}).forEach(function (key) {
            made.setAttribute(key, attributes[key]);
        });
        if (parent) {
            parent.appendChild(made);
        }
        return made;
    }

    function text(content, attributes, parent) {
        var made = element('text', attributes, parent);
        made.textContent = content;
        return made;
    }

    function fixed(value) { return value.toFixed(1); }

    // Draws a new chart into `svg` (emptied first) and returns what draws on it.
    // options: width, height (the viewBox, 600 x 260 unless given); margin {left, right,
    // top, bottom}; x and y, each {low, high, ticks (about how many), integer, nice, label,
    // format (value -> text)}. The chart's y range, after widening, is the svg's
    // data-y-low and data-y-high (data-x-* likewise).
    function chart(svg, options) {
        var width = options.width || 600, height = options.height || 260;
        var margin = Object.assign({left: 60, right: 14, top: 24, bottom: 40},
                                   options.margin || {});
        var plot = {left: margin.left, right: width - margin.right, top: margin.top,
                    bottom: height - margin.bottom};
        var axes = {};
        ['x', 'y'].forEach(function (name) {
            var given = options[name];
            var ticks = niceTicks(given.low, given.high, given.ticks || 5, given);
            var range = name === 'x' ? [plot.left, plot.right] : [plot.bottom, plot.top];
            axes[name] = {ticks: ticks, scale: linear([ticks.low, ticks.high], range),
                          format: given.format || function (value) {
                              return value.toFixed(ticks.decimals);
                          },
                          label: given.label};
        });
        var x = axes.x.scale, y = axes.y.scale;

        svg.textContent = '';
        svg.setAttribute('viewBox', '0 0 ' + width + ' ' + height);
        svg.classList.add('chart');
        ['x', 'y'].forEach(function (name) {
            svg.setAttribute('data-' + name + '-low', String(axes[name].scale.domain[0]));
            svg.setAttribute('data-' + name + '-high', String(axes[name].scale.domain[1]));
        });
        element('rect', {'class': 'plot', x: plot.left, y: plot.top,
                         width: plot.right - plot.left, height: plot.bottom - plot.top,
                         fill: '#fbfbfb', stroke: '#ccc'}, svg);

        var xAxis = element('g', {'class': 'axis x-axis', 'font-size': 11, fill: '#444'}, svg);
        axes.x.ticks.values.forEach(function (value) {
            var tick = element('g', {'class': 'tick x-tick', 'data-value': value}, xAxis);
            element('line', {x1: fixed(x(value)), x2: fixed(x(value)), y1: plot.top,
                             y2: plot.bottom + 4, stroke: '#e4e4e4'}, tick);
            text(axes.x.format(value), {x: fixed(x(value)), y: plot.bottom + 16,
                                        'text-anchor': 'middle'}, tick);
        });
        if (axes.x.label) {
            text(axes.x.label, {'class': 'axis-label', x: (plot.left + plot.right) / 2,
                                y: height - 4, 'text-anchor': 'middle'}, xAxis);
        }
        var yAxis = element('g', {'class': 'axis y-axis', 'font-size': 11, fill: '#444'}, svg);
        axes.y.ticks.values.forEach(function (value) {
            var tick = element('g', {'class': 'tick y-tick', 'data-value': value}, yAxis);
            element('line', {x1: plot.left - 4, x2: plot.right, y1: fixed(y(value)),
                             y2: fixed(y(value)), stroke: '#e4e4e4'}, tick);
            text(axes.y.format(value), {x: plot.left - 6, y: fixed(y(value) + 4),
                                        'text-anchor': 'end'}, tick);
        });
        if (axes.y.label) {
            text(axes.y.label, {'class': 'axis-label', x: 12, y: (plot.top + plot.bottom) / 2,
                                'text-anchor': 'middle',
                                transform: 'rotate(-90 12 ' + (plot.top + plot.bottom) / 2 +
                                           ')'}, yAxis);
        }

        function points(xs, ys) {
            return xs.map(function (value, index) {
                return fixed(x(value)) + ',' + fixed(y(ys[index]));
            });
        }

        return {
            x: x,
            y: y,
            plot: plot,
            // A polyline through (xs[i], ys[i]).
            line: function (xs, ys, className) {
                return element('polyline', {'class': className || 'line',
                                            points: points(xs, ys).join(' '),
                                            fill: 'none', stroke: '#1f6fb2', 'stroke-width': 2,
                                            'data-x': xs.join(' '), 'data-y': ys.join(' ')},
                               svg);
            },
            // The area between lows[i] and highs[i] over xs.
            band: function (xs, lows, highs, className) {
                var outline = points(xs, lows).concat(points(xs, highs).reverse());
                return element('polygon', {'class': className || 'band',
                                           points: outline.join(' '), fill: '#1f6fb2',
                                           'fill-opacity': 0.2, stroke: 'none',
                                           'data-x': xs.join(' '), 'data-low': lows.join(' '),
                                           'data-high': highs.join(' ')}, svg);
            },
            // A horizontal line across the plot at `value`, `label` at its right end; none
            // when the value lies outside the y range (null returned).
            marker: function (value, label, className) {
                var low = Math.min(y.domain[0], y.domain[1]);
                var high = Math.max(y.domain[0], y.domain[1]);
                if (value < low || value > high) {
                    return null;
                }
                var group = element('g', {'class': 'marker ' + (className || ''),
                                          'data-value': value}, svg);
                element('line', {x1: plot.left, x2: plot.right, y1: fixed(y(value)),
                                 y2: fixed(y(value)), stroke: '#999',
                                 'stroke-dasharray': '4 3', 'stroke-width': 1.5}, group);
                if (label) {
                    text(label, {x: plot.right - 4, y: fixed(y(value) - 4), 'font-size': 11,
                                 'text-anchor': 'end', fill: '#444'}, group);
                }
                return group;
            },
            // A dot at (xValue, yValue).
            dot: function (xValue, yValue, className) {
                return element('circle', {'class': className || 'dot', cx: fixed(x(xValue)),
                                          cy: fixed(y(yValue)), r: 3, fill: '#1f6fb2'}, svg);
            }
        };
    }

    return {niceTicks: niceTicks, linear: linear, chart: chart};
}());
