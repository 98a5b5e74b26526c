// Session settings page: each strategy with options of its own shows them only while it is
// the chosen strategy, and requires them only then.

function toggleFenwaryOptions() {
    var strategyDropdown = document.getElementById('option_menu_strategy');
    var fenwaryOptions = document.getElementById('option_menu_dozen_fenwary_container');
    var fenwaryMenu = document.getElementById('option_menu_dozen_fenwary');

    // Event listener for strategy selection
    strategyDropdown.addEventListener('change', function () {
        if (this.value === 'Fenwary') {
            fenwaryOptions.classList.remove('hidden');
            fenwaryMenu.setAttribute('required', 'required');
        } else {
            fenwaryOptions.classList.add('hidden');
            fenwaryMenu.removeAttribute('required');
            fenwaryMenu.value = "";
        }
    });
}

function toggleTamsiqOptions() {
    var strategyDropdown = document.getElementById('option_menu_strategy');
    var tamsiqOptions = document.getElementById('tamsiq_center_container');
    var tamsiqInput = document.getElementById('tamsiq_center_input');

    // Event listener for strategy selection
    strategyDropdown.addEventListener('change', function () {
        if (this.value === 'Tamsiq') {
            tamsiqOptions.classList.remove('hidden');
            tamsiqInput.setAttribute('required', 'required');
        } else {
            tamsiqOptions.classList.add('hidden');
            tamsiqInput.removeAttribute('required');
            tamsiqInput.value = "";
        }
    });
}

// The page's strategies register their toggles once the form is there.
document.addEventListener('DOMContentLoaded', function () {
    toggleTamsiqOptions();
    toggleFenwaryOptions();
});
