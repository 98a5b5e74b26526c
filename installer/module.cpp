/* The Add_strategy_Varnel installer module: importing it adds the Varnel strategy to the
 * host's web UI files (a drop-down option, a street selector and its toggle script). It can
 * be loaded into one interpreter per process and is initialised once: its create step makes
 * a new module object each time, so that an import after the module was removed from
 * sys.modules reaches the exec step and is refused there, editing nothing.
 */
#include "capi/calls.hpp"
#include "capi/globals.hpp"
#include "capi/modules.hpp"
#include "capi/single_load.hpp"
#include "installer/callables.hpp"
#include "installer/ui_texts.hpp"

#include <optional>
#include <string>

namespace varnel::installer {

namespace {

// The host lines the insertions anchor on, blanks included.
const std::string option_anchor = "<option value=\"Orlanthe\">Orlanthe</option> ";
const std::string input_anchor =
    std::string(40, ' ') +
    "<input type=\"number\" id=\"tamsiq_center_input\" name=\"tamsiq_center\" "
    "placeholder=\"Your lucky number\" min=\"1\" max=\"36\">";
const std::string call_anchor = "toggleFenwaryOptions();";
const std::string reset_anchor = "tamsiqInput.value = \"\";";

capi::Ref text_of(const std::string& utf8, capi::Where where = {}) {
  return capi::check(
      PyUnicode_FromStringAndSize(utf8.data(), static_cast<Py_ssize_t>(utf8.size())), where);
}

void bind(PyObject* module, const char* name, PyObject* value, capi::Where where = {}) {
  capi::check_status(PyModule_AddObjectRef(module, name, value), where);
}

// sys._MEIPASS, the folder a frozen host application unpacked itself into, where it is set;
// else the folder of this module's own file, computed on every run.
capi::Ref ui_folder(PyObject* module, PyObject* os_path, PyObject* sys) {
  capi::Ref module_file = capi::global(module, capi::name<"__file__">());
  capi::Ref absolute =
      capi::call(capi::attribute(os_path, capi::name<"abspath">()), module_file);
  capi::Ref own_folder = capi::call(capi::attribute(os_path, capi::name<"dirname">()), absolute);
  std::optional<capi::Ref> unpack_folder = capi::attribute_if_any(sys, capi::name<"_MEIPASS">());
  if (unpack_folder) {
    return *std::move(unpack_folder);
  }
  return own_folder;
}

// Calls the insertion callable bound under `callable_name`, as the module body would.
void insert(PyObject* module, PyObject* callable_name, PyObject* file_path, PyObject* code,
            const std::string& anchor, capi::Where where = {}) {
  capi::Ref target_line = text_of(anchor, where);
  capi::Ref callable = capi::global(module, callable_name, where);
  capi::call({callable, where}, file_path, code, target_line);
}

// What importing the installer does: binds os, sys, the five callables and the four texts,
// finds the folder of the host's UI files and makes the four insertions in order. Throws
// capi::PythonError when something outside the insertions fails; the insertions report
// their own failures and the installation goes on.
void install(PyObject* module) {
  capi::Ref os = capi::import_module(module, "os");
  capi::Ref sys = capi::import_module(module, "sys");

  capi::check_status(PyModule_AddFunctions(module, insertion_callables));
  capi::check_status(PyModule_AddFunctions(module, removal_callables));

  capi::Ref code1 = text_of(ui_texts::dropdown_option());
  capi::Ref code2 = text_of(ui_texts::street_selector());
  capi::Ref code3 = text_of(ui_texts::toggle_call());
  capi::Ref code4 = text_of(ui_texts::toggle_function());
  bind(module, "code1", code1.get());
  bind(module, "code2", code2.get());
  bind(module, "code3", code3.get());
  bind(module, "code4", code4.get());

  capi::Ref os_path = capi::attribute(os.get(), capi::name<"path">());
  capi::Ref base_path = ui_folder(module, os_path.get(), sys.get());
  bind(module, "base_path", base_path.get());
  capi::Ref join = capi::attribute(os_path.get(), capi::name<"join">());
  capi::Ref html_name = capi::text("index.html");
  capi::Ref js_name = capi::text("scripts.js");
  capi::Ref file_path_html = capi::call(join, base_path, html_name);
  capi::Ref file_path_js = capi::call(join, base_path, js_name);
  bind(module, "file_path_html", file_path_html.get());
  bind(module, "file_path_js", file_path_js.get());

  insert(module, capi::name<"add_code_after_line">(), file_path_html.get(), code1.get(),
         option_anchor);
  insert(module, capi::name<"add_code_after_two_lines">(), file_path_html.get(), code2.get(),
         input_anchor);
  insert(module, capi::name<"add_code_after_line">(), file_path_js.get(), code3.get(),
         call_anchor);
  insert(module, capi::name<"add_code_after_three_lines">(), file_path_js.get(), code4.get(),
         reset_anchor);
}

}  // namespace

}  // namespace varnel::installer

namespace {

capi::SingleLoad load_guard{"Add_strategy_Varnel", capi::SingleLoad::Reload::make_new_object};

PyObject* installer_create(PyObject* module_spec, PyModuleDef*) {
  return load_guard.create(module_spec);
}

int installer_exec(PyObject* module) {
  return load_guard.exec(module, "init Add_strategy_Varnel", [module] {
    capi::add_version(module);
    varnel::installer::install(module);
  });
}

PyModuleDef_Slot slots[] = {
    {Py_mod_create, reinterpret_cast<void*>(installer_create)},
    {Py_mod_exec, reinterpret_cast<void*>(installer_exec)},
    {0, nullptr},
};

PyModuleDef definition = {
    .m_base = PyModuleDef_HEAD_INIT,
    .m_name = "Add_strategy_Varnel",
    .m_doc = nullptr,       // no docstring
    .m_size = 0,            // no per-module state: everything lives in the namespace
    .m_methods = nullptr,   // none: the installation binds the callables in its own order
    .m_slots = slots,       // the load guards; exec also runs the installation
    .m_traverse = nullptr,  // no state, so nothing to visit,
    .m_clear = nullptr,     // to clear
    .m_free = nullptr,      // or to free
};

}  // namespace

PyMODINIT_FUNC PyInit_Add_strategy_Varnel() {
  return PyModuleDef_Init(&definition);
}
