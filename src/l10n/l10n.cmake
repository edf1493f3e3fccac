# The message catalogue: its C++ classes are generated at build time from the data files app_<locale>.json
# by gen_catalogue.py; a change of a data file or of the generator regenerates them.
find_package(Python3 REQUIRED COMPONENTS Interpreter)

# The interface languages, one catalogue class each. A language with a country derives from its language.
set(TIDEWELL_LANGUAGES de en es fr ja ko zh zh_TW)

set(l10n_src "${CMAKE_CURRENT_SOURCE_DIR}/l10n")
set(l10n_out "${CMAKE_CURRENT_BINARY_DIR}/l10n")
file(GLOB l10n_data CONFIGURE_DEPENDS "${l10n_src}/app_*.json")

set(l10n_outputs "${l10n_out}/app_localizations_keys.inc" "${l10n_out}/app_localizations_keys.cpp")
foreach(language IN LISTS TIDEWELL_LANGUAGES)
  string(TOLOWER "${language}" stem)
  list(APPEND l10n_outputs "${l10n_out}/app_localizations_${stem}.h" "${l10n_out}/app_localizations_${stem}.cpp")
endforeach()

add_custom_command(
  OUTPUT ${l10n_outputs}
  COMMAND Python3::Interpreter "${l10n_src}/gen_catalogue.py"
          --out "${l10n_out}" --languages ${TIDEWELL_LANGUAGES} --data ${l10n_data}
  DEPENDS "${l10n_src}/gen_catalogue.py" ${l10n_data}
  COMMENT "Generating the message catalogue"
  VERBATIM)
target_sources(tidewell_core PRIVATE ${l10n_outputs})
