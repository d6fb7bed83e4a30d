# AUTOMOC under Ninja reruns only when a file it scanned or a list file of the folder changes, so a new
# header that a CONFIGURE_DEPENDS glob picks up would never be moc'd ("undefined reference to vtable"
# until <target>_autogen is deleted). Recording the file list in an included list file, rewritten only
# when the list changes, makes that change rerun AUTOMOC.
function(corvane_track_sources target)
    list(JOIN ARGN "\n# " listing)
    set(record "${CMAKE_CURRENT_BINARY_DIR}/${target}_sources.cmake")
    file(CONFIGURE OUTPUT "${record}" CONTENT "# Sources of ${target}, seen by AUTOMOC:\n# ${listing}\n")
    include("${record}")
endfunction()

# Precompiled headers: most of a file's compile time is spent parsing the Qt, QCoro, standard library and
# GoogleTest headers it includes, the same few hundred thousand lines for nearly every file. Each target that
# goes through the functions below (corvane_precompile_headers) reuses one of four precompiled headers, one
# per set of compile definitions that the headers depend on (QtTest reads QT_GUI_LIB, QT_WIDGETS_LIB and
# QT_NETWORK_LIB; no other header reads a definition that differs between our targets): the core's, the
# window's, the tests' and the window tests'. GCC refuses a precompiled header built with other definitions
# it depends on and says so (-Winvalid-pch, which CI's warning check fails on), so a target that ends up in
# the wrong set is noticed rather than quietly slow. The set is chosen from what the target links, once
# every target is defined.
set(CORVANE_PCH_CORE_HEADERS
    <algorithm> <array> <chrono> <cmath> <deque> <expected> <functional> <memory> <optional> <string_view>
    <utility> <variant> <vector>
    <QByteArray> <QCoreApplication> <QDateTime> <QDir> <QFile> <QFileInfo> <QHash> <QJsonArray> <QJsonDocument>
    <QJsonObject> <QJsonValue> <QList> <QMap> <QObject> <QPointer> <QProcess> <QRegularExpression> <QSet>
    <QString> <QStringList> <QTimer> <QUrl> <QUuid> <QCoroTask>)
set(CORVANE_PCH_WIDGET_HEADERS
    <QApplication> <QEvent> <QFrame> <QHBoxLayout> <QKeyEvent> <QLabel> <QMenu> <QPainter> <QPainterPath>
    <QPushButton> <QScrollArea> <QToolButton> <QVBoxLayout> <QWidget>)
set(CORVANE_PCH_TEST_HEADERS <gtest/gtest.h> <QSignalSpy> <QTemporaryDir> <QTest>)

# In the sanitized build, test code keeps the address sanitizer but not the undefined-behaviour checks:
# those are for the code under test, which keeps them, and they make a test batch compile half as long
# again, a share of CI's time better spent on the lifetime tests of more areas. A target's precompiled
# header is built with the same flags as its files, so the tests' headers leave the checks out too.
function(_corvane_test_code_sanitizers target)
    if(CORVANE_SANITIZE)
        target_compile_options(${target} PRIVATE -fno-sanitize=undefined,float-cast-overflow)
    endif()
endfunction()

function(corvane_precompile_headers target)
    set_property(GLOBAL APPEND PROPERTY CORVANE_PCH_TARGETS ${target})
endfunction()

# Every target TARGET links, directly or through the libraries it links.
function(_corvane_link_closure target out)
    set(seen "")
    set(queue ${target})
    while(queue)
        list(POP_FRONT queue item)
        if(item IN_LIST seen)
            continue()
        endif()
        list(APPEND seen ${item})
        get_target_property(type ${item} TYPE)
        get_target_property(imported ${item} IMPORTED)
        set(links "")
        if(NOT imported AND NOT type STREQUAL "INTERFACE_LIBRARY")
            get_target_property(direct ${item} LINK_LIBRARIES)
            if(direct)
                list(APPEND links ${direct})
            endif()
        endif()
        get_target_property(interface ${item} INTERFACE_LINK_LIBRARIES)
        if(interface)
            list(APPEND links ${interface})
        endif()
        foreach(link IN LISTS links)
            string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" link "${link}")
            if(TARGET "${link}")
                list(APPEND queue "${link}")
            endif()
        endforeach()
    endwhile()
    set(${out} ${seen} PARENT_SCOPE)
endfunction()

# The target that builds one set's precompiled header, from an empty file, for the others to reuse.
function(_corvane_pch_donor set out)
    set(donor CorvanePrecompiled${set})
    if(NOT TARGET ${donor})
        set(source "${PROJECT_BINARY_DIR}/Precompiled/${donor}.cpp")
        file(CONFIGURE OUTPUT "${source}" CONTENT "// The precompiled header's own translation unit.\n")
        add_library(${donor} OBJECT "${source}")
        set_target_properties(${donor} PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
        set(headers ${CORVANE_PCH_CORE_HEADERS})
        target_link_libraries(${donor} PRIVATE Qt6::Core QCoro6::Core)
        if(set MATCHES "Window")
            list(APPEND headers ${CORVANE_PCH_WIDGET_HEADERS})
            target_link_libraries(${donor} PRIVATE Qt6::Widgets)
        endif()
        if(set MATCHES "Tests")
            list(APPEND headers ${CORVANE_PCH_TEST_HEADERS})
            target_link_libraries(${donor} PRIVATE Qt6::Network Qt6::Test GTest::gtest)
            _corvane_test_code_sanitizers(${donor})
        endif()
        target_precompile_headers(${donor} PRIVATE ${headers})
    endif()
    set(${out} ${donor} PARENT_SCOPE)
endfunction()

function(_corvane_apply_precompiled_headers)
    get_property(targets GLOBAL PROPERTY CORVANE_PCH_TARGETS)
    foreach(target IN LISTS targets)
        _corvane_link_closure(${target} closure)
        # The Qt-free programs keep to the standard library; a Qt header must not reach them.
        if(NOT "Qt6::Core" IN_LIST closure)
            continue()
        endif()
        set(set "")
        if("Qt6::Widgets" IN_LIST closure)
            set(set "Window")
        endif()
        if("GTest::gtest" IN_LIST closure)
            string(APPEND set "Tests")
            _corvane_test_code_sanitizers(${target})
        endif()
        if(set STREQUAL "")
            set(set "Core")
        endif()
        _corvane_pch_donor(${set} donor)
        target_precompile_headers(${target} REUSE_FROM ${donor})
    endforeach()
endfunction()

# A build that keeps to some test areas (CORVANE_TEST_AREAS, the sanitizer build) builds by default only
# those areas' test programs and the fuzz targets, and what they need: not the programs, the window's other
# areas or anything else nothing it runs depends on.
function(_corvane_all_targets folder out)
    get_property(targets DIRECTORY "${folder}" PROPERTY BUILDSYSTEM_TARGETS)
    get_property(folders DIRECTORY "${folder}" PROPERTY SUBDIRECTORIES)
    foreach(subfolder IN LISTS folders)
        _corvane_all_targets("${subfolder}" more)
        list(APPEND targets ${more})
    endforeach()
    set(${out} ${targets} PARENT_SCOPE)
endfunction()

function(_corvane_keep_to_test_areas)
    if(NOT CORVANE_TEST_AREAS)
        return()
    endif()
    get_property(kept GLOBAL PROPERTY CORVANE_KEPT_TARGETS)
    _corvane_all_targets("${PROJECT_SOURCE_DIR}" targets)
    foreach(target IN LISTS targets)
        get_target_property(type ${target} TYPE)
        get_target_property(folder ${target} SOURCE_DIR)
        if(target IN_LIST kept OR type STREQUAL "INTERFACE_LIBRARY"
                OR folder STREQUAL "${PROJECT_SOURCE_DIR}/Tests/Fuzz")
            continue()
        endif()
        set_property(TARGET ${target} PROPERTY EXCLUDE_FROM_ALL TRUE)
    endforeach()
endfunction()

# Both look at every target, so they run once the top-level list file has defined them all.
cmake_language(DEFER CALL _corvane_apply_precompiled_headers)
cmake_language(DEFER CALL _corvane_keep_to_test_areas)

# The programs `make install` lays down, and the one target that builds them alone (`programs`): what
# `make run` opens and `make install` copies, without the tests and benchmarks, which `make test` builds
# with the rest.
add_custom_target(programs)
function(corvane_install_programs)
    install(TARGETS ${ARGN} RUNTIME DESTINATION bin)
    add_dependencies(programs ${ARGN})
endfunction()

# One static library per core area, named Corvane<Area>, built from every source file in the area's
# folder. An area lists the areas it may use; the link graph then rejects an include that runs the
# wrong way.
function(corvane_core_area name)
    cmake_parse_arguments(ARG "" "" "DEPENDS" ${ARGN})
    file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/*.h")
    set(target Corvane${name})
    add_library(${target} STATIC ${sources})
    corvane_track_sources(${target} ${sources})
    target_include_directories(${target} PUBLIC "${PROJECT_SOURCE_DIR}/Sources/Core")
    target_link_libraries(${target} PUBLIC ${ARG_DEPENDS})
    set_property(GLOBAL APPEND PROPERTY CORVANE_CORE_AREAS ${target})
    corvane_precompile_headers(${target})
endfunction()

# Test files compile in batches of CORVANE_TEST_BATCH, each batch one file that includes them. Every test
# file instantiates and optimizes the same GoogleTest, QCoro and Qt templates and the area's fixtures; in a
# batch that is done once, which takes a batch of eight to about a third of the eight files' time. A file
# of a batch is compiled again with the other seven when it changes. Helpers in one file's anonymous
# namespace share a batch with the others', so their names must differ within an area.
set(CORVANE_TEST_BATCH 8 CACHE STRING "Test files compiled together in one unit")

function(_corvane_test_batches target sources alone out)
    set(files ${sources})
    list(FILTER files INCLUDE REGEX "\\.cpp$")
    list(SORT files)
    foreach(file IN LISTS alone)
        if(NOT "${CMAKE_CURRENT_SOURCE_DIR}/${file}" IN_LIST files)
            message(FATAL_ERROR "${target}: ALONE names ${file}, which is not a test file of the area")
        endif()
        list(REMOVE_ITEM files "${CMAKE_CURRENT_SOURCE_DIR}/${file}")
    endforeach()
    set_source_files_properties(${files} PROPERTIES HEADER_FILE_ONLY ON)
    file(RELATIVE_PATH folder "${PROJECT_SOURCE_DIR}" "${CMAKE_CURRENT_SOURCE_DIR}")
    set(batches "")
    set(content "")
    set(count 0)
    list(LENGTH files remaining)
    foreach(file IN LISTS files)
        cmake_path(GET file FILENAME name)
        string(APPEND content "#include \"${folder}/${name}\"\n")
        math(EXPR count "${count} + 1")
        math(EXPR remaining "${remaining} - 1")
        if(count EQUAL CORVANE_TEST_BATCH OR remaining EQUAL 0)
            list(LENGTH batches index)
            set(batch "${CMAKE_CURRENT_BINARY_DIR}/${target}Batch${index}.cpp")
            file(CONFIGURE OUTPUT "${batch}" CONTENT "${content}")
            list(APPEND batches "${batch}")
            set(content "")
            set(count 0)
        endif()
    endforeach()
    # GCC warns of a class built on a type from an anonymous namespace whenever the class's file is
    # included, as every file of a batch is; the warning is meant for headers that several units share.
    set_source_files_properties(${batches} PROPERTIES COMPILE_OPTIONS -Wno-subobject-linkage)
    set(${out} ${batches} PARENT_SCOPE)
endfunction()

# A build may keep to some test areas (the sanitizer build of CI runs the decoders' areas); the others'
# executables are still defined, so their CMake lists need no care, but neither built nor run.
set(CORVANE_TEST_AREAS "" CACHE STRING "Test areas to build and run, separated by semicolons; empty for all")

# One test executable per area: Tests/<Area>/*.cpp linked with the area and the shared test support.
# A desktop area's tests say GUI: they get a widget application in place of a core one, and the string
# tables, so that the window's texts read as the desktop program shows them.
# Every test of the area carries the area's name as its CTest label (`ctest -L '^Sidebar$'`), whatever
# its suite is called.
# ON_SCREEN: the suites named *OnScreen* draw on a real X server; they run in one test, <Area>OnScreen,
# under Xvfb, keeping their screenshots in the area's build folder. SESSION_BUS: the suites named
# *SessionBus* talk to a private session bus of their own, in one test, <Area>SessionBus. Either group
# is left out of the area's other entries, where it could only skip (or reach the user's own bus); where
# the runner's program is missing, the group stays among them and says why it skips.
# ON_SCREEN_APART: on-screen suites long enough to run as entries of their own, <Suite>, beside the group,
# with a longer time limit: a table that starts the program a few dozen times takes over ten minutes on
# a machine that also builds.
# ALONE: test files compiled on their own rather than in a batch (below).
# SERIAL: tests that start a real agent program (a suite's name, a test's, or a filter of parameterized
# cases), each run as an entry of its own that takes more of CTest's slots than the machine has cores: the
# program gives such an agent a fixed time to come up (Codex's app-server five seconds), which a machine
# crowded with other tests can outlast. `make test` runs two tests a core, so beside such an entry run as
# many others as there are cores less two, and never another such entry: on two cores it runs alone, on
# eight beside six others. A run with fewer slots (`ctest -j8` on eight cores) runs it alone. Each entry
# has its own home, the agent its own ports, and the entry its own time limit. The entry is named as its
# filter is written.
# FREED_MEMORY_POISONED: the area's tests run with glibc's freed memory poisoned: every freed block is
# filled with one byte (0xA5) and none is kept in the per-thread cache, which would skip the filling. A
# read of freed memory (a stand-in reading what a removal just freed, code reading an object through a
# pointer it kept) then reads that byte, and a pointer made of it faults: the net, in the build without
# sanitizers, for the areas whose tests the sanitized build leaves out. It costs the runtime's tests about
# a tenth of their time and the commands' and the update's nothing measurable; the inspector's widget tests
# take two thirds longer, and go without it.
function(corvane_test_area name)
    cmake_parse_arguments(ARG "GUI;ON_SCREEN;SESSION_BUS;FREED_MEMORY_POISONED" ""
        "DEPENDS;ON_SCREEN_APART;ALONE;SERIAL" ${ARGN})
    file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/*.h")
    if(NOT sources)
        return()
    endif()
    set(target ${name}Tests)
    _corvane_test_batches(${target} "${sources}" "${ARG_ALONE}" batches)
    add_executable(${target} ${sources} ${batches})
    corvane_track_sources(${target} ${sources})
    # The batches name their files from the source root, so that their text is the same in every clone
    # and the compiler cache serves them anywhere.
    target_include_directories(${target} PRIVATE "${PROJECT_SOURCE_DIR}")
    if(ARG_GUI)
        set(test_main CorvaneGuiTestMain)
    else()
        set(test_main CorvaneTestMain)
    endif()
    target_link_libraries(${target} PRIVATE ${ARG_DEPENDS} ${test_main} CorvaneTestSupport GTest::gmock)
    # A test program loads only the shared libraries its code calls: a desktop area's tests link the window
    # with its web engine, but most never reach it, and loading the engine's libraries costs every start
    # (CTest's listing of the tests, and each test run).
    target_link_options(${target} PRIVATE "LINKER:--as-needed")
    if(ARG_GUI)
        corvane_add_string_tables(${target})
    endif()
    # The area's source folder reaches the tests through one generated file, not a definition on every
    # object: an absolute path in the compile line would keep the compiler cache from serving other clones.
    set(source_path_file "${CMAKE_CURRENT_BINARY_DIR}/${target}SourcePath.cpp")
    file(CONFIGURE OUTPUT "${source_path_file}" CONTENT
        "#include \"Support/TestPaths.h\"\n\nnamespace corvane::test {\n\nQString testSourcePath(const QString& relative)\n{\n    return QStringLiteral(\"${CMAKE_CURRENT_SOURCE_DIR}/\") + relative;\n}\n\n} // namespace corvane::test\n")
    target_sources(${target} PRIVATE "${source_path_file}")
    corvane_precompile_headers(${target})
    if(CORVANE_TEST_AREAS AND NOT name IN_LIST CORVANE_TEST_AREAS)
        set_target_properties(${target} PROPERTIES EXCLUDE_FROM_ALL TRUE)
        return()
    endif()
    set_property(GLOBAL APPEND PROPERTY CORVANE_KEPT_TARGETS ${target})
    # A suite named *ChildWriter holds the body of a child process that a test starts from its own
    # executable: it runs only inside that test, so CTest does not list it.
    set(run_elsewhere "*ChildWriter.*")
    if(ARG_ON_SCREEN)
        find_program(XVFB_RUN xvfb-run)
        # A test that needs windows framed, placed and focused as on a desktop starts this window manager
        # on its display (Tests/Support/WindowManagerOnDisplay.h); without it, such a test skips.
        find_program(OPENBOX openbox)
        if(XVFB_RUN)
            set(on_screen_environment
                "QT_QPA_PLATFORM=xcb;QTWEBENGINE_DISABLE_SANDBOX=1;QTWEBENGINE_CHROMIUM_FLAGS=--disable-gpu")
            if(OPENBOX)
                list(APPEND on_screen_environment "CORVANE_TEST_WINDOW_MANAGER=${OPENBOX}")
            endif()
            set(apart "")
            foreach(suite IN LISTS ARG_ON_SCREEN_APART)
                # A parameterized suite's tests are named "<prefix>/<suite>.<test>/<parameter>".
                set(filter "${suite}.*:*/${suite}.*")
                add_test(NAME ${suite}
                    COMMAND ${XVFB_RUN} -a -s "-screen 0 1440x900x24" $<TARGET_FILE:${target}> --gtest_filter=${filter}
                    WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}")
                set_tests_properties(${suite} PROPERTIES LABELS ${name} TIMEOUT 1800
                    ENVIRONMENT "${on_screen_environment}")
                list(APPEND apart "${filter}")
            endforeach()
            set(together "*OnScreen*")
            if(apart)
                list(JOIN apart ":" apart)
                string(APPEND together "-${apart}")
            endif()
            add_test(NAME ${name}OnScreen
                COMMAND ${XVFB_RUN} -a -s "-screen 0 1440x900x24" $<TARGET_FILE:${target}> --gtest_filter=${together}
                WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}")
            set_tests_properties(${name}OnScreen PROPERTIES LABELS ${name} TIMEOUT 1200
                ENVIRONMENT "${on_screen_environment}")
            string(APPEND run_elsewhere ":*OnScreen*")
        endif()
    endif()
    if(ARG_SESSION_BUS)
        find_program(DBUS_RUN_SESSION dbus-run-session)
        if(DBUS_RUN_SESSION)
            add_test(NAME ${name}SessionBus
                COMMAND ${DBUS_RUN_SESSION} -- $<TARGET_FILE:${target}> --gtest_filter=*SessionBus*)
            set_tests_properties(${name}SessionBus PROPERTIES LABELS ${name} ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
            string(APPEND run_elsewhere ":*SessionBus*")
        endif()
    endif()
    set(offscreen_environment
        "QT_QPA_PLATFORM=offscreen;QTWEBENGINE_DISABLE_SANDBOX=1;QTWEBENGINE_CHROMIUM_FLAGS=--disable-gpu")
    cmake_host_system_information(RESULT cores QUERY NUMBER_OF_LOGICAL_CORES)
    math(EXPR real_agent_slots "${cores} + 2")
    foreach(entry IN LISTS ARG_SERIAL)
        if(entry MATCHES "\\.")
            set(filter "${entry}")
        else()
            set(filter "${entry}.*")
        endif()
        add_test(NAME ${entry} COMMAND $<TARGET_FILE:${target}> --gtest_filter=${filter}
            WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}")
        set_tests_properties(${entry} PROPERTIES LABELS ${name} PROCESSORS ${real_agent_slots} TIMEOUT 900
            ENVIRONMENT "${offscreen_environment}")
        string(APPEND run_elsewhere ":${filter}")
    endforeach()
    # The discovered tests' properties are written out one list element per argument, so a property takes
    # one value here: a list of variables would come apart (the web engine's are the GUI test main's).
    # The freed memory is poisoned in these only: the agent programs the serial entries start have a fixed
    # time to come up.
    set(discovered_properties LABELS ${name} ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
    if(ARG_FREED_MEMORY_POISONED AND NOT CORVANE_SANITIZE)
        list(APPEND discovered_properties ENVIRONMENT_MODIFICATION
            "GLIBC_TUNABLES=set:glibc.malloc.tcache_count=0:glibc.malloc.perturb=165")
    endif()
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 TEST_FILTER "-${run_elsewhere}"
        PROPERTIES ${discovered_properties})
endfunction()

# A benchmark is a plain executable; it is built with everything else and never run by CTest.
function(corvane_benchmark name)
    cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_DEPENDS})
    corvane_precompile_headers(${name})
endfunction()

# One static library per desktop area (Sources/App/<Area>), named CorvaneApp<Area>, built from every source
# file in the area's folder, like the core areas. The area's CMakeLists.txt names what it may use; the layer
# check keeps includes to the same rule.
function(corvane_app_area name)
    cmake_parse_arguments(ARG "" "" "DEPENDS" ${ARGN})
    file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/*.h")
    set(target CorvaneApp${name})
    add_library(${target} STATIC ${sources})
    corvane_track_sources(${target} ${sources})
    target_include_directories(${target} PUBLIC "${PROJECT_SOURCE_DIR}/Sources/App")
    target_link_libraries(${target} PUBLIC ${ARG_DEPENDS})
    corvane_precompile_headers(${target})
endfunction()

# The window's string tables (Resources/Localization/<language>/<table>.json), compiled into a program
# under ":/localization". Only the desktop program and the tests of what looks texts up carry them: the
# command-line program never looks a text up.
function(corvane_add_string_tables target)
    file(GLOB tables CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/Resources/Localization/*/*.json")
    qt_add_resources(${target} corvane_string_tables
        PREFIX "/localization"
        BASE "${PROJECT_SOURCE_DIR}/Resources/Localization"
        FILES ${tables})
endfunction()
