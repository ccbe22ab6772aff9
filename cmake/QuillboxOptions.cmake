# Compiler flags shared by every target of the project.
add_library(quillbox_options INTERFACE)
target_compile_options(quillbox_options INTERFACE -Wall -Wextra -Wpedantic)
if(QB_WERROR)
    target_compile_options(quillbox_options INTERFACE -Werror)
endif()
if(CMAKE_UNITY_BUILD)
    # A unity build includes each source into a batch file, so GCC takes a test's fixture in an
    # anonymous namespace for one declared in a header and warns about the test classes deriving
    # from it; in the sources as written there is nothing to warn about.
    target_compile_options(quillbox_options INTERFACE -Wno-subobject-linkage)
endif()
if(QB_SANITIZE)
    set(_qb_san -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
    target_compile_options(quillbox_options INTERFACE ${_qb_san})
    target_link_options(quillbox_options INTERFACE ${_qb_san})
    # The sanitized libraries are large (hundreds of MB with debug information): lld links them
    # about three times faster than the default linker.
    include(CheckLinkerFlag)
    check_linker_flag(CXX -fuse-ld=lld QB_HAVE_LLD)
    if(QB_HAVE_LLD)
        target_link_options(quillbox_options INTERFACE -fuse-ld=lld)
    endif()
endif()
target_compile_definitions(quillbox_options INTERFACE
    QT_NO_KEYWORDS
    QT_NO_CAST_FROM_BYTEARRAY
    QT_USE_QSTRINGBUILDER
    SPDLOG_FMT_EXTERNAL
    SPDLOG_ACTIVE_LEVEL=SPDLOG_LEVEL_TRACE)
