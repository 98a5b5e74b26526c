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
                       'what_if', 'best_base_unit'];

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

    var oddsBusy = false;
    var oddsAgain = false;

    function showOdds(answer) {
        var refused = answer.refusal !== undefined;
        ODDS_FIELDS.forEach(function (name) {
            byId('odds_' + name).textContent = refused ? '' : answer[name];
        });
        byId('odds_figures').classList.toggle('hidden', refused);
        byId('odds_message').textContent = refused ? answer.refusal
            : 'At this table\u2019s street limit ' + answer.street_limit + '.';
    }

    function askOdds() {
        var values = fields();
        if (values.option_menu_strategy !== 'Varnel' || !values.option_menu_ST_varnel) {
            showOdds({refusal: 'Choose Varnel and a street to see the odds.'});
            return;
        }
        if (oddsBusy) {
            oddsAgain = true;
            return;
        }
        oddsBusy = true;
        post('api/odds', values).then(function (answer) {
            if (!answer.superseded) {  // another page's newer request took its turn
                showOdds(answer);
            }
        }, function () {
            showOdds({refusal: 'The console does not answer.'});
        }).then(function () {
            oddsBusy = false;
            if (oddsAgain) {
                oddsAgain = false;
                askOdds();
            }
        });
    }

    // --- The live run ----------------------------------------------------------------

    var run = null;  // the run on show: its lines and balances

    function money(value) { return Number(value).toFixed(2); }

    function drawChart() {
        var svg = byId('run_chart');
        if (!run) {
            svg.innerHTML = '';
            return;
        }
        var width = 600, height = 260, left = 56, right = 12, top = 24, bottom = 28;
        var balances = run.balances;
        var lines = [[run.goal_line, 'goal', 'goal'], [run.initial_balance, 'start', 'start'],
                     [run.stop_loss_line, 'stop-loss', 'stop-loss']];
        var values = balances.concat(lines.map(function (line) { return line[0]; }));
        var low = Math.min.apply(null, values), high = Math.max.apply(null, values);
        var margin = (high - low) * 0.06 || 1;
        low -= margin;
        high += margin;
        var count = Math.max(balances.length - 1, 1);
        var x = function (index) { return left + index / count * (width - left - right); };
        var y = function (value) {
            return top + (high - value) / (high - low) * (height - top - bottom);
        };
        var parts = ['<rect class="plot" x="' + left + '" y="' + top + '" width="' +
                     (width - left - right) + '" height="' + (height - top - bottom) + '"/>'];
        lines.forEach(function (line, index) {
            parts.push('<line class="' + line[1] + '" x1="' + left + '" x2="' + (width - right) +
                       '" y1="' + y(line[0]).toFixed(1) + '" y2="' + y(line[0]).toFixed(1) + '"/>');
            parts.push('<text class="line-label ' + line[1] + '-label" x="' + (left - 4) +
                       '" y="' + (y(line[0]) + 4).toFixed(1) + '">' + money(line[0]) + '</text>');
            parts.push('<text class="legend ' + line[1] + '-label" x="' + (left + index * 150) +
                       '" y="14">' + line[2] + ' ' + money(line[0]) + '</text>');
        });
        var points = balances.map(function (balance, index) {
            return x(index).toFixed(1) + ',' + y(balance).toFixed(1);
        });
        parts.push('<polyline class="balance" points="' + points.join(' ') + '"/>');
        parts.push('<text class="axis" x="' + (width - right) + '" y="' + (height - 8) +
                   '">spin ' + (balances.length - 1) + '</text>');
        svg.innerHTML = parts.join('');
    }

    function setPlaying(playing) {
        byId('stop_button').disabled = !playing;
    }

    function onEvent(event) {
        if (event.type === 'started') {
            run = {initial_balance: event.initial_balance, goal_line: event.goal_line,
                   stop_loss_line: event.stop_loss_line, balances: [event.initial_balance]};
            byId('run_outcome').textContent = '';
            byId('run_reason').textContent = '';
            byId('run_outcome').className = '';
            byId('spin_count').textContent = '0';
            byId('last_number').textContent = '-';
            byId('last_stake').textContent = '-';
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

    function loadRuns() {
        fetch('api/runs', {headers: {'X-Console-Token': token}})
            .then(function (response) { return response.json(); })
            .then(function (runs) {
                var body = byId('past_runs').querySelector('tbody');
                body.textContent = '';
                runs.forEach(function (saved) {
                    var row = document.createElement('tr');
                    [saved.id, saved.date, saved.base_unit, money(saved.initial_balance),
                     money(saved.final_balance), saved.result, saved.duration]
                        .forEach(function (value) {
                            var cell = document.createElement('td');
                            cell.textContent = String(value);
                            row.appendChild(cell);
                        });
                    body.appendChild(row);
                });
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
    askOdds();
    loadRuns();
}());
