# The two commands of the README: `make start` and `make test`. Both install what is needed first.
JOBS ?= $(shell nproc)

.PHONY: setup page build start test tsan bench fuzz format clean

setup:
	bash scripts/setup.sh

# The page (web/dist), which the application's build embeds: built before the application is configured.
page: setup
	cd web && npm run build

build: page
	cmake --preset release
	cmake --build --preset release -j $(JOBS)

start: build
	bash scripts/start.sh

test: page
	cmake --preset debug
	cmake --build --preset debug -j $(JOBS)
	bash scripts/test.sh

# The native tests under ThreadSanitizer (the desktop shell is left out: GTK is not built for it).
tsan: setup
	cmake --preset tsan
	cmake --build --preset tsan -j $(JOBS)
	ctest --preset tsan

bench: build
	bash scripts/bench.sh

fuzz: setup
	bash scripts/fuzz.sh

format:
	git ls-files '*.cpp' '*.hpp' | xargs clang-format -i

clean:
	rm -rf build
