# Shared by the tests and the benchmarks: where the corpus of real MIDI files is, and test_support,
# the header-only helpers (the SMF builder, the corpus reader) with that folder compiled in.
# The corpus is looked for beside the checkout, then in the environment's QUORVANE_CORPUS, then in the
# team's shared folder; tests skip without it.
get_filename_component(corpus_default "${PROJECT_SOURCE_DIR}/../shared/corpus" ABSOLUTE)
if(NOT EXISTS "${corpus_default}/MANIFEST.tsv")
  if(DEFINED ENV{QUORVANE_CORPUS} AND EXISTS "$ENV{QUORVANE_CORPUS}/MANIFEST.tsv")
    set(corpus_default "$ENV{QUORVANE_CORPUS}")
  elseif(EXISTS "/work/shared/corpus/MANIFEST.tsv")
    set(corpus_default "/work/shared/corpus")
  endif()
endif()
set(QUORVANE_CORPUS_DIR "${corpus_default}" CACHE PATH "Folder of the MIDI corpus and its MANIFEST.tsv")
if(NOT EXISTS "${QUORVANE_CORPUS_DIR}/MANIFEST.tsv")
  message(STATUS "No corpus of real MIDI files at ${QUORVANE_CORPUS_DIR} (no MANIFEST.tsv): the tests that need it skip")
endif()

add_library(test_support INTERFACE)
target_include_directories(test_support INTERFACE ${PROJECT_SOURCE_DIR})
target_compile_definitions(test_support INTERFACE QUORVANE_CORPUS_DIR="${QUORVANE_CORPUS_DIR}")
