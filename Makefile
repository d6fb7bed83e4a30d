# The two entry points of the project, `make run` and `make test`, and the checks CI adds to them:
# `make test-sanitize` (every test under the address and undefined-behaviour sanitizers) and `make fuzz`.
BUILD_DIR ?= build
SANITIZE_DIR ?= build-sanitize
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo
# Line tables only: backtraces and breakpoints by line keep working, and objects are a tenth of the size
# full debug information gives them (up to 90 MB each), which is most of what a build from the compiler
# cache, and every link, spends its time on. A developer who wants variables in the debugger configures
# a folder of their own with -g.
OPTIMIZED_FLAGS = -O2 -g1 -DNDEBUG
# CI turns warnings into errors (WERROR=ON); a local build only shows them. The check reads the build's
# output (scripts/build), so the compile commands do not depend on it.
WERROR ?= OFF
# Seconds each decoder's fuzz target runs.
FUZZ_SECONDS ?= 30
# The resource compiler writes each file's modification time into its output, and a fresh clone's files
# all carry the time of the checkout: its resource objects would miss the compiler cache. Nothing reads
# these times back, so every build writes the same one.
export QT_RCC_SOURCE_DATE_OVERRIDE ?= 1

CONFIGURE = cmake -S . -B $(BUILD_DIR) -G Ninja $(CMAKE_FLAGS) -DCORVANE_WERROR=OFF \
	"-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=$(OPTIMIZED_FLAGS)" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=$(OPTIMIZED_FLAGS)"
# Two tests per core: most of them spend their time waiting for the child processes, servers and windows
# they start, and every test passes on a machine that is busy.
CTEST_JOBS ?= $(shell echo $$((2 * $(JOBS))))
CTEST = QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(CTEST_JOBS) --timeout 300

# Where `make install` puts the programs, the desktop entry and the icon.
PREFIX ?= $(HOME)/.local

.PHONY: deps configure build programs run test install build-sanitize test-sanitize fuzz measure-ci clean

deps:
	@scripts/install-deps

# Configuring needs the packages in place; say so, or `make -j` would start both at once.
$(BUILD_DIR)/build.ninja: | deps
	$(CONFIGURE)

# A build folder configured with -Werror or other optimization flags in its compile commands (by hand, or
# by an older Makefile) is configured again: those commands would share no object with CI's in the
# compiler cache.
configure: deps $(BUILD_DIR)/build.ninja
	@grep -qx 'CORVANE_WERROR:BOOL=OFF' $(BUILD_DIR)/CMakeCache.txt \
		&& grep -qxE 'CMAKE_CXX_FLAGS_RELWITHDEBINFO:[A-Z]+=$(OPTIMIZED_FLAGS)' $(BUILD_DIR)/CMakeCache.txt \
		|| $(CONFIGURE)

build: configure
	@scripts/build $(BUILD_DIR) $(JOBS) $(WERROR)

# The programs alone (the window, CorvaneCLI with the two programs it hands over to, the Claude hook) and
# what they link: a first run opens the window without waiting for the tests and benchmarks, which
# `make test` builds.
programs: configure
	@scripts/build $(BUILD_DIR) $(JOBS) $(WERROR) programs

run: programs
	@scripts/run-main $(BUILD_DIR)

test: build
	cd $(BUILD_DIR) && $(CTEST)

# Stripped; a prefix that is not the user's (/opt/corvane) is installed through sudo (scripts/install).
install: programs
	@scripts/install $(BUILD_DIR) "$(PREFIX)"

# A separate build folder: sanitized objects share nothing with the normal build except ccache. To stay
# within CI's time it builds the areas whose tests exercise the decoders (settings, vocabulary, Telegram,
# project memory with its Qt-free core, the build-data scan's property lists), the agent areas whose tests
# take a service away in the middle of its coroutines (Codex, Claude, custom providers) and the fuzz
# targets, with only the libraries and programs those link or run (cmake/Corvane.cmake leaves the rest out
# of its default target), at -O1 with line tables only, which the sanitizers' reports need. The runtime's,
# the commands' and the update's tests stay out: they bring the commands' library, the largest of the core,
# and the runtime's: CI's run on two cores with an empty compiler cache took 70 minutes with all three,
# 62 with the commands' and the update's only; now 53. The window's other areas stay out too: the
# inspector's tests would bring the diff, git, terminal and kit areas in for a few lifetime tests.
SANITIZE_TEST_AREAS ?= Platform;Vocabulary;Telegram;MemoryCore;Projects;BuildData;SettingsCatalogue;Codex;Claude;CustomProviders
$(SANITIZE_DIR)/build.ninja: | deps
	cmake -S . -B $(SANITIZE_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		-DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" -DCORVANE_SANITIZE=ON -DCORVANE_BUILD_FUZZERS=ON \
		-DCORVANE_BUILD_BENCHMARKS=OFF -DCORVANE_TEST_AREAS="$(SANITIZE_TEST_AREAS)"

build-sanitize: deps $(SANITIZE_DIR)/build.ninja
	cmake --build $(SANITIZE_DIR) -j $(JOBS)

test-sanitize: build-sanitize
	cd $(SANITIZE_DIR) && ASAN_OPTIONS=detect_leaks=1 \
		UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 $(CTEST)

fuzz: build-sanitize
	FUZZ_JOBS=$(JOBS) scripts/fuzz $(SANITIZE_DIR) $(FUZZ_SECONDS)

# CI's time on a fresh clone restricted to CI_CORES cores, with the compiler cache warm and cold.
CI_CORES ?= 2
measure-ci:
	scripts/measure-ci both $(CI_CORES)

clean:
	rm -rf $(BUILD_DIR) $(SANITIZE_DIR)
