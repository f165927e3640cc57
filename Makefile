# One-word entry points for newcomers; CMake does the real work.
BUILD_DIR ?= build
PREFIX ?= /usr/local
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
PACKAGES := cmake g++ make qt6-base-dev qt6-tools-dev qt6-l10n-tools qt6-translations-l10n \
  ffmpeg x264 desktop-file-utils xvfb xauth locales clang clang-format jq dpkg-dev file lintian \
  appstream dbus-daemon shellcheck
# A locale that writes decimals with a comma, so the number-reading test meets one.
COMMA_LOCALE := de_DE.UTF-8
SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)
# Formatters of other versions disagree about the same file, so one version is the project's:
# Debian 12's. Elsewhere, name that version's program, as in CLANG_FORMAT=clang-format-14.
CLANG_FORMAT ?= clang-format
CLANG_FORMAT_VERSION := 14

.PHONY: deps configure build program run test bench syntax-check package install clean format \
  format-check lint screenshot

deps:
	@missing=""; for p in $(PACKAGES); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q "ok installed" || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  echo "Installing:$$missing"; \
	  $(SUDO) apt-get update -qq && DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y -qq $$missing; \
	fi
	@locale -a 2>/dev/null | grep -qix '$(subst .UTF-8,.utf8,$(COMMA_LOCALE))' || { \
	  echo "Generating the $(COMMA_LOCALE) locale"; \
	  if grep -q '^# *$(COMMA_LOCALE) UTF-8$$' /etc/locale.gen; then \
	    $(SUDO) sed -i 's/^# *\($(COMMA_LOCALE) UTF-8\)$$/\1/' /etc/locale.gen; \
	  else \
	    echo '$(COMMA_LOCALE) UTF-8' | $(SUDO) tee -a /etc/locale.gen >/dev/null; \
	  fi && $(SUDO) locale-gen; \
	}

configure: deps
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=$(PREFIX)

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

# The program alone, with its resource folder and translations: no tests, drivers or benchmarks.
program: configure
	cmake --build $(BUILD_DIR) -j $(JOBS) --target reelpress

run: program
	$(BUILD_DIR)/bin/reelpress

test: build
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

# Not part of CI: the goals hold on a quiet machine, and a shared runner is anything but.
bench: build
	bash bench/run.sh $(BUILD_DIR)

# The Debian package, build/reelpress_<version>_<arch>.deb.
package: build
	cmake --build $(BUILD_DIR) --target package

install: build
	cmake --install $(BUILD_DIR) --prefix $(PREFIX)

syntax-check: build
	bash scripts/syntax_check.sh $(BUILD_DIR) $(JOBS)

define check_clang_format_version
	@found=$$($(CLANG_FORMAT) --version 2>/dev/null); \
	major=$$(printf '%s\n' "$$found" | sed -n 's/.*clang-format version \([0-9][0-9]*\)\..*/\1/p'); \
	if [ "$$major" != '$(CLANG_FORMAT_VERSION)' ]; then \
	  echo "The project formats with clang-format $(CLANG_FORMAT_VERSION) (Debian 12's);" \
	    "'$(CLANG_FORMAT)' is $${found:-missing}. Install version $(CLANG_FORMAT_VERSION) and" \
	    "name it, as in CLANG_FORMAT=clang-format-$(CLANG_FORMAT_VERSION)." >&2; \
	  exit 1; \
	fi
endef

format: deps
	$(check_clang_format_version)
	$(CLANG_FORMAT) -i $$(git ls-files '*.cpp' '*.h')

format-check: deps
	$(check_clang_format_version)
	$(CLANG_FORMAT) --dry-run --Werror $$(git ls-files '*.cpp' '*.h')

# shellcheck over every shell script of the project.
lint: deps
	bash scripts/lint_shell.sh

clean:
	rm -rf $(BUILD_DIR)

screenshot: build
	$(BUILD_DIR)/bin/reelpress_screenshot docs/screenshot.png
	$(BUILD_DIR)/bin/reelpress_screenshot --batch docs/screenshot-batch.png
