# Compiler flags shared by every target of the project.
add_library(quillbox_options INTERFACE)
target_compile_options(quillbox_options INTERFACE -Wall -Wextra -Wpedantic)
if(QB_WERROR)
    target_compile_options(quillbox_options INTERFACE -Werror)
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
