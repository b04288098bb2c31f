# AddressSanitizer and UndefinedBehaviorSanitizer, for QP_SANITIZE and the fuzzers: the flags
# they are built with, and the run-time options every test and fuzzer runs with.
include_guard(GLOBAL)
set(QP_SANITIZER_FLAGS -fsanitize=address,undefined -fno-omit-frame-pointer
                       -fno-sanitize-recover=undefined)
set(QP_SANITIZER_LINK_FLAGS -fsanitize=address,undefined)
# NAME=VALUE lines, in the one file that scripts/fuzz.sh reads too.
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/sanitizer-options.env QP_SANITIZER_ENVIRONMENT
     REGEX "^[A-Z_]+=")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${CMAKE_CURRENT_LIST_DIR}/sanitizer-options.env)
