# The two commands of the README: `make start` and `make test`. Both install what is needed first.
JOBS ?= $(shell nproc)
# The Node.js that set-up fetches when the machine's is too old for the page (scripts/ensure_node.sh) comes
# first for every recipe: the page's build, its tests, and the native tests that run node.
export PATH := $(CURDIR)/.tools/node/bin:$(PATH)

.PHONY: setup page build start test tsan bench fuzz format clean

setup:
	bash scripts/setup.sh

# The page (web/dist), which the application's build embeds: built before the application is configured, and
# only when one of its sources (every file of web/ that git tracks or would track, the lock file among them) or
# a folder holding them (a file added or removed) is newer than the last build's index.html. An unchanged dist
# leaves the embedded page and the program as they are.
PAGE_SOURCES := $(shell git ls-files --cached --others --exclude-standard web 2>/dev/null)
PAGE_SOURCES := $(if $(PAGE_SOURCES),$(wildcard $(PAGE_SOURCES)),$(shell find web -path web/node_modules -prune \
  -o -path web/dist -prune -o -type f -print))
PAGE_FOLDERS := $(filter-out web/,$(sort $(dir $(PAGE_SOURCES))))
page: web/dist/index.html
web/dist/index.html: $(PAGE_SOURCES) $(PAGE_FOLDERS) | setup
	cd web && npm run build
	touch $@

# The application alone, in the release configuration without the tests and benchmarks (and without turning
# a warning of another compiler version into a failed start).
APP_BUILD ?= build/app
build: page
	cmake --preset release -B $(APP_BUILD) -DQUORVANE_TESTS=OFF -DQUORVANE_BENCH=OFF -DQUORVANE_WERROR=OFF
	cmake --build $(APP_BUILD) -j $(JOBS)

start: build
	APP_BUILD=$(APP_BUILD) bash scripts/start.sh

# The release preset's tests and benchmarks are built too (not run), so that the benchmarks' build, warnings as
# errors at -O3, cannot break unseen.
test: page
	cmake --preset debug
	cmake --build --preset debug -j $(JOBS)
	cmake --preset release
	cmake --build --preset release -j $(JOBS)
	bash scripts/test.sh

# The native tests under ThreadSanitizer (the desktop shell is left out: GTK is not built for it).
tsan: setup
	cmake --preset tsan
	cmake --build --preset tsan -j $(JOBS)
	ctest --preset tsan

bench: page
	cmake --preset release
	cmake --build --preset release -j $(JOBS)
	bash scripts/bench.sh

fuzz: setup
	bash scripts/fuzz.sh

format:
	bash scripts/format.sh

clean:
	rm -rf build
