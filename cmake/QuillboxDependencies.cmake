# Everything here comes from Debian packages that scripts/test installs.
set(CMAKE_AUTOMOC ON)
set(CMAKE_AUTORCC ON)

find_package(Qt6 6.4 REQUIRED COMPONENTS Core Gui Network NetworkAuth DBus Svg Widgets Test)
# Only the web panes (src/ui/web) and their tests link it.
find_package(Qt6 6.4 REQUIRED COMPONENTS WebEngineWidgets)
find_package(spdlog REQUIRED)
find_package(fmt REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(ICU REQUIRED IMPORTED_TARGET icu-i18n icu-uc)
find_package(OpenSSL 3 REQUIRED)
find_package(SQLite3 REQUIRED)
find_package(ZLIB REQUIRED)
find_package(Qt6Keychain REQUIRED)
pkg_check_modules(PLIST REQUIRED IMPORTED_TARGET libplist-2.0)
pkg_check_modules(MOSQUITTO REQUIRED IMPORTED_TARGET libmosquitto)
pkg_check_modules(AMRNB REQUIRED IMPORTED_TARGET opencore-amrnb)
# IMAP, SMTP and MIME for the mail provider.
pkg_check_modules(VMIME REQUIRED IMPORTED_TARGET vmime)
# An HTML parser, for the text of mail that came as HTML.
pkg_check_modules(LIBXML2 REQUIRED IMPORTED_TARGET libxml-2.0)
# The hints an X11 window manager reads about our frameless windows (ui/kit).
pkg_check_modules(XCB REQUIRED IMPORTED_TARGET xcb)

if(QB_BUILD_TESTS)
    find_package(GTest REQUIRED)
    include(GoogleTest)
endif()
