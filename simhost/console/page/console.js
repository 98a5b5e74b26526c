// The simulated host's panels beside the settings form: the exact odds as the player types,
// the live run spin by spin from the server's events, and the past runs. The server checks
// every field itself; the page only shows what it says.
(function () {
    'use strict';

    // The token of the address the console printed; the console answers no request without it.
    var token = new URLSearchParams(location.search).get('token') || '';
    var form = document.getElementById('settings_form');
    var byId = function (id) { return document.getElementById(id); };
    var ODDS_FIELDS = ['p_goal', 'p_stop_loss', 'p_table_limit', 'expected', 'expected_spins',
                       'length', 'length_time', 'what_if', 'best_base_unit'];

    function fields() {
        var values = {};
        new FormData(form).forEach(function (value, name) { values[name] = value; });
        return values;
    }

    function post(path, body) {
        return fetch(path, {method: 'POST',
                            headers: {'Content-Type': 'application/json', 'X-Console-Token': token},
                            body: JSON.stringify(body)})
            .then(function (response) {
                return response.json().then(function (answer) {
                    answer.status = response.status;
                    return answer;
                });
            });
    }

    function markFields(errors) {
        Array.prototype.forEach.call(form.querySelectorAll('.invalid'), function (element) {
            element.classList.remove('invalid');
        });
        var list = byId('form_errors');
        list.textContent = '';
        Object.keys(errors || {}).forEach(function (name) {
            var field = form.elements[name];
            if (field && field.classList) {
                field.classList.add('invalid');
            }
            var item = document.createElement('li');
            item.textContent = errors[name];
            list.appendChild(item);
        });
    }

    // --- The odds: one request at a time, the latest settings once it answers ------------

    function showOdds(answer) {
        var refused = answer.refusal !== undefined;
        ODDS_FIELDS.forEach(function (name) {
            byId('odds_' + name).textContent = refused ? '' : answer[name];
        });
        // Coloured by what they say: the chance's band, the result's sign.
        byId('odds_p_goal').className = 'headline' +
            (refused ? '' : ' band-' + answer.p_goal_band);
        byId('odds_expected').className = 'headline' +
            (refused ? '' : ' kind-' + answer.expected_kind);
        byId('odds_figures').classList.toggle('hidden', refused);
        byId('odds_message').textContent = refused ? answer.refusal
            : 'At this table\u2019s street limit ' + answer.street_limit + '.';
    }

    // A panel's requests: one at a time, and the latest settings once it answers; `extra`,
    // if given, adds the panel's own fields to the form's.
    function follower(path, show, choose, extra) {
        var busy = false, again = false;
        function ask() {
            var values = fields();
            if (values.option_menu_strategy !== 'Varnel' || !values.option_menu_ST_varnel) {
                show({refusal: choose});
                return;
            }
            if (busy) {
                again = true;
                return;
            }
            busy = true;
            post(path, Object.assign(values, extra ? extra() : {})).then(function (answer) {
                if (!answer.superseded) {  // another page's newer request took its turn
                    show(answer);
                }
            }, function () {
                show({refusal: 'The console does not answer.'});
            }).then(function () {
                busy = false;
                if (again) {
                    again = false;
                    ask();
                }
            });
        }
        return ask;
    }

    var askOdds = follower('api/odds', showOdds, 'Choose Varnel and a street to see the odds.');

    // --- The live run ----------------------------------------------------------------

    var run = null;  // the run on show: its lines and balances

    function money(value) { return Number(value).toFixed(2); }

    // The balances' range, widened to take in each of the goal and stop-loss lines that
    // lies within one span of it; the span is at least the nearer line's distance from the
    // start, so that the first spins show that line.
    function balanceRange(balances, lines, start) {
        var low = Math.min.apply(null, balances), high = Math.max.apply(null, balances);
        var nearest = Math.min.apply(null, lines.map(function (line) {
            return Math.abs(line - start);
        }));
        var span = Math.max(high - low, nearest);
        lines.forEach(function (line) {
            if (line > high && line - high <= span) {
                high = line;
            } else if (line < low && low - line <= span) {
                low = line;
            }
        });
        return [low, high];
    }

    function drawChart() {
        var svg = byId('run_chart');
        if (!run) {
            svg.textContent = '';
            byId('run_chart_note').textContent = '';
            return;
        }
        var balances = run.balances;
        var range = balanceRange(balances, [run.goal_line, run.stop_loss_line],
                                 run.initial_balance);
        var chart = Charts.chart(svg, {
            x: {low: 0, high: Math.max(balances.length - 1, 1), ticks: 6, integer: true,
                label: 'spin'},
            y: {low: range[0], high: range[1], ticks: 5, nice: true, label: 'balance'}});
        chart.marker(run.initial_balance, 'start ' + money(run.initial_balance), 'start');
        var unseen = [[run.goal_line, 'goal'], [run.stop_loss_line, 'stop-loss']]
            .filter(function (line) {
                return !chart.marker(line[0], line[1] + ' ' + money(line[0]), line[1]);
            })
            .map(function (line) {
                return line[1] + ' ' + money(line[0]) +
                    (line[0] > chart.y.domain[1] ? ' above' : ' below');
            });
        chart.line(balances.map(function (_, index) { return index; }), balances, 'balance');
        byId('run_chart_note').textContent = unseen.length ? 'Out of view: ' +
            unseen.join(', ') + '.' : '';
    }

    // The run on show forgotten: no outcome, no chart, the facts of no run.
    function clearRun() {
        run = null;
        byId('run_outcome').textContent = '';
        byId('run_reason').textContent = '';
        byId('run_outcome').className = '';
        byId('spin_count').textContent = '0';
        byId('last_number').textContent = '-';
        byId('last_stake').textContent = '-';
        byId('run_balance').textContent = '-';
        byId('run_state').textContent = 'Idle';
        drawChart();
    }

    function setPlaying(playing) {
        byId('stop_button').disabled = !playing;
    }

    function onEvent(event) {
        if (event.type === 'started') {
            clearRun();
            run = {initial_balance: event.initial_balance, goal_line: event.goal_line,
                   stop_loss_line: event.stop_loss_line, balances: [event.initial_balance]};
            byId('run_balance').textContent = money(event.initial_balance);
            byId('run_state').textContent = 'Playing';
            byId('run_message').classList.remove('alert');
            byId('run_message').textContent = 'Street ' + event.street + ' left open, base unit ' +
                event.base_unit + '.';
            setPlaying(true);
        } else if (event.type === 'spin' && run) {
            run.balances.push(event.balance);
            byId('spin_count').textContent = String(event.spin);
            byId('last_number').textContent = event.number + (event.won ? ' (win)' : ' (loss)');
            byId('last_stake').textContent = event.stake;
            byId('run_balance').textContent = money(event.balance);
        } else if (event.type === 'finished') {
            byId('run_outcome').textContent = event.outcome;
            byId('run_outcome').className = 'result-' + event.outcome.replace(' ', '-');
            byId('run_reason').textContent = event.reason;
            byId('run_state').textContent = 'Finished';
            byId('run_balance').textContent = money(event.final_balance);
            byId('run_message').textContent = 'Saved as run ' + event.run_id + '.';
            setPlaying(false);
            loadRuns();
        } else if (event.type === 'stopped' || event.type === 'failed') {
            byId('run_state').textContent = 'Stopped';
            byId('run_message').textContent = event.message;
            byId('run_message').classList.add('alert');
            setPlaying(false);
            loadRuns();  // a run stopped after its record was written is among them
        }
        drawChart();
    }

    // A value of the host's records: an amount with two decimals, a missing one as a dash,
    // anything else (the host may keep any value as text) as it is.
    function cell(value, amount) {
        if (value === null || value === undefined) {
            return '-';
        }
        return amount && typeof value === 'number' ? money(value) : String(value);
    }

    // The balance after each past run, oldest first, joined by a line; each run also from
    // the balance it started with, which the player chose, to its end. None before the
    // first run.
    function drawBankroll(runs) {
        var svg = byId('bankroll_chart');
        var shown = runs.filter(function (saved) {
            return typeof saved.final_balance === 'number' &&
                typeof saved.initial_balance === 'number';
        }).reverse();
        if (!shown.length) {
            svg.textContent = '';
            byId('bankroll_note').textContent = '';
            return;
        }
        var ids = shown.map(function (saved) { return saved.id; });
        var balances = shown.map(function (saved) { return saved.final_balance; });
        var all = balances.concat(shown.map(function (saved) {
            return saved.initial_balance;
        }));
        var chart = Charts.chart(svg, {
            height: 200,
            // Half a run beyond the first and the last, so that their bars stand clear.
            x: {low: ids[0] - 0.5, high: ids[ids.length - 1] + 0.5, ticks: 6, integer: true,
                label: 'run'},
            y: {low: Math.min.apply(null, all), high: Math.max.apply(null, all), ticks: 4,
                nice: true, label: 'balance'}});
        shown.forEach(function (saved) {
            chart.line([saved.id, saved.id], [saved.initial_balance, saved.final_balance],
                       'run-span result-' + String(saved.result).replace(' ', '-'));
        });
        chart.line(ids, balances, 'bankroll');
        shown.forEach(function (saved) {
            chart.dot(saved.id, saved.final_balance,
                      'dot result-' + String(saved.result).replace(' ', '-'));
        });
        byId('bankroll_note').textContent = 'The balance after each run (dots, joined); ' +
            'the bar under or over a dot runs from the balance that run started with.';
    }

    function loadRuns() {
        fetch('api/runs', {headers: {'X-Console-Token': token}})
            .then(function (response) { return response.json(); })
            .then(function (runs) {
                var body = byId('past_runs').querySelector('tbody');
                body.textContent = '';
                runs.forEach(function (saved) {
                    var row = document.createElement('tr');
                    var profit = cell(saved.profit, true);
                    [cell(saved.id), cell(saved.date), cell(saved.base_unit),
                     cell(saved.initial_balance, true), cell(saved.goal, true),
                     cell(saved.max_loss, true), cell(saved.street),
                     cell(saved.final_balance, true),
                     saved.profit > 0 ? '+' + profit : profit, cell(saved.result),
                     cell(saved.duration)]
                        .forEach(function (value) {
                            var item = document.createElement('td');
                            item.textContent = value;
                            row.appendChild(item);
                        });
                    if (typeof saved.profit === 'number' && saved.profit !== 0) {
                        row.children[8].className = saved.profit > 0 ? 'kind-profit'
                            : 'kind-loss';
                    }
                    body.appendChild(row);
                });
                drawBankroll(runs);
            });
    }

    // --- Wiring ------------------------------------------------------------------------

    form.noValidate = true;  // the server names what is wrong, field by field
    form.addEventListener('input', askOdds);
    form.addEventListener('change', askOdds);
    form.addEventListener('submit', function (submitted) {
        submitted.preventDefault();
        markFields({});
        post('api/start', fields()).then(function (answer) {
            markFields(answer.fields);
            if (answer.status === 400) {  // refused: the last run is no longer the one on show
                clearRun();
            }
            if (answer.status !== 200) {
                byId('run_message').textContent = answer.message;
                byId('run_message').classList.add('alert');
            }
        });
    });
    byId('stop_button').addEventListener('click', function () {
        post('api/stop', {}).then(function (answer) {
            // The run's own event may have come first and said how it ended.
            if (byId('run_state').textContent === 'Playing') {
                byId('run_message').textContent = answer.message;
            }
        });
    });
    var events = new EventSource('api/events?token=' + encodeURIComponent(token));
    events.onmessage = function (message) {
        onEvent(JSON.parse(message.data));
    };
    byId('runs_csv').href = 'api/runs.csv?token=' + encodeURIComponent(token);
    askOdds();
    loadRuns();
    // For the season panel and the map (season.js).
    window.ConsolePage = {fields: fields, post: post, follower: follower};
}());
