# The two commands of the README: `make start` and `make test`. Both install what is needed first.
JOBS ?= $(shell nproc)
# The Node.js that set-up fetches when the machine's is too old for the page (scripts/ensure_node.sh) comes
# first for every recipe: the page's build, its tests, and the native tests that run node.
export PATH := $(CURDIR)/.tools/node/bin:$(PATH)

.PHONY: setup page build start test tsan bench fuzz format clean

setup:
	bash scripts/setup.sh

# The page (web/dist), which the application's build embeds: built before the application is configured.
page: setup
	cd web && npm run build

# The application alone, in the release configuration without the tests and benchmarks (and without turning
# a warning of another compiler version into a failed start).
APP_BUILD ?= build/app
build: page
	cmake --preset release -B $(APP_BUILD) -DQUORVANE_TESTS=OFF -DQUORVANE_BENCH=OFF -DQUORVANE_WERROR=OFF
	cmake --build $(APP_BUILD) -j $(JOBS)

start: build
	APP_BUILD=$(APP_BUILD) bash scripts/start.sh

test: page
	cmake --preset debug
	cmake --build --preset debug -j $(JOBS)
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
	git ls-files '*.cpp' '*.hpp' | xargs clang-format -i

clean:
	rm -rf build
