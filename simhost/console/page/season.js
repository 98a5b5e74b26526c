// The season panel (the form's settings played for a number of sessions in a row, with the
// bankroll's fan chart) and the map of P(goal) around the form's goal and stop-loss. Both
// follow the form as the odds do; a click on a cell of the map puts its settings into the
// form. The server checks every field; the page shows what it says.
(function () {
    'use strict';

    var page = window.ConsolePage;
    var form = document.getElementById('settings_form');
    var byId = function (id) { return document.getElementById(id); };
    var sessionsInput = byId('season_sessions_input');
    var SEASON_FIELDS = ['p_every_won', 'p_ahead', 'p_ruined', 'expected'];

    function money(value) { return Number(value).toFixed(2); }

    // --- The season ------------------------------------------------------------------

    function drawFan(rows, start) {
        var svg = byId('season_chart');
        var column = function (index) { return rows.map(function (row) { return row[index]; }); };
        var sessions = column(0);
        var chart = Charts.chart(svg, {
            margin: {right: 24},  // room for a last session of five digits
            x: {low: 0, high: sessions[sessions.length - 1], ticks: 6, integer: true,
                label: 'session'},
            y: {low: Math.min.apply(null, column(1)), high: Math.max.apply(null, column(5)),
                ticks: 5, nice: true, label: 'bankroll'}});
        chart.band(sessions, column(1), column(5), 'band-outer');
        chart.band(sessions, column(2), column(4), 'band-inner');
        chart.marker(start, 'start ' + money(start), 'start');
        chart.line(sessions, column(3), 'median');
    }

    function showSeason(answer) {
        var refused = answer.refusal !== undefined;
        SEASON_FIELDS.forEach(function (name) {
            byId('season_' + name).textContent = refused ? '' : answer[name];
        });
        byId('season_figures').classList.toggle('hidden', refused);
        byId('season_legend').classList.toggle('hidden', refused);
        var sessionsRefused = Boolean(answer.fields && answer.fields.season_sessions);
        sessionsInput.classList.toggle('invalid', sessionsRefused);
        byId('season_message').classList.toggle('alert', sessionsRefused);
        byId('season_message').textContent = refused ? answer.refusal
            : answer.sessions + ' sessions at this table\u2019s street limit ' +
              answer.street_limit + '; the bankroll after each, the band of the middle half ' +
              'and of nine in ten:';
        if (refused) {
            byId('season_chart').textContent = '';
        } else {
            drawFan(answer.chart, answer.start);
        }
    }

    var askSeason = page.follower('api/season', showSeason,
                                  'Choose Varnel and a street to see the season.', function () {
        return {season_sessions: sessionsInput.value};
    });

    // --- The map ---------------------------------------------------------------------

    // Red at 0, amber at one half, green at 1, light enough to read the figure on.
    function shade(share) {
        return 'hsl(' + Math.round(120 * share) + ', 70%, ' + Math.round(82 - 8 * share) + '%)';
    }

    function useCell(goal, maxLoss) {
        form.elements.goal.value = String(goal);
        form.elements.max_loss.value = String(maxLoss);
        // As typing does: the odds, the season and the map follow.
        form.elements.goal.dispatchEvent(new Event('input', {bubbles: true}));
    }

    function showMap(answer) {
        var table = byId('odds_map');
        table.textContent = '';
        var refused = answer.refusal !== undefined;
        byId('map_message').textContent = refused ? answer.refusal
            : 'Goals down, stop-losses across; the form\u2019s own is outlined. ' +
              'Click a cell to use its settings.';
        if (refused) {
            return;
        }
        var head = table.createTHead().insertRow();
        var corner = document.createElement('th');
        corner.textContent = 'goal \\ stop-loss';
        corner.className = 'corner';
        head.appendChild(corner);
        answer.max_losses.forEach(function (maxLoss) {
            var cell = document.createElement('th');
            cell.textContent = money(maxLoss);
            head.appendChild(cell);
        });
        var body = table.createTBody();
        answer.goals.forEach(function (goal, row) {
            var line = body.insertRow();
            var name = document.createElement('th');
            name.textContent = money(goal);
            line.appendChild(name);
            answer.cells[row].forEach(function (figures, column) {
                var maxLoss = answer.max_losses[column];
                var cell = line.insertCell();
                cell.dataset.goal = String(goal);
                cell.dataset.maxLoss = String(maxLoss);
                if (figures.refused !== undefined) {
                    cell.textContent = 'refused';
                    cell.title = figures.refused;
                    cell.className = 'refused';
                    return;
                }
                cell.textContent = figures.p_goal;
                cell.title = figures.title;
                cell.style.background = shade(figures.share);
                cell.classList.toggle('current', goal === answer.goal &&
                                                 maxLoss === answer.max_loss);
                cell.addEventListener('click', function () { useCell(goal, maxLoss); });
            });
        });
    }

    var askMap = page.follower('api/odds_map', showMap,
                               'Choose Varnel and a street to see the map.');

    // --- Wiring ----------------------------------------------------------------------

    function askBoth() {
        askSeason();
        askMap();
    }

    form.addEventListener('input', askBoth);
    form.addEventListener('change', askBoth);
    sessionsInput.addEventListener('input', askSeason);
    sessionsInput.addEventListener('change', askSeason);
    askBoth();
}());
