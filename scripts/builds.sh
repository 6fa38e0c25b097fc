# The two builds the scripts make, configured alike wherever they are made,
# so that each script reuses what another built: the release build (what
# scripts/test tests first and scripts/demo runs) and the sanitizer build.
# Sourced from the top of the tree:
#
#   source scripts/builds.sh
#   configure_tree build "${release_options[@]}" && cmake --build build
release_options=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
sanitizer_options=(-DCMAKE_BUILD_TYPE=Debug -DVANTOREL_SANITIZE=ON -DVANTOREL_BENCH=OFF)

# configure_tree DIR OPTIONS...: Ninja, warnings as errors.
configure_tree() {
  local dir=$1
  shift
  cmake -S . -B "$dir" -G Ninja -DVANTOREL_WERROR=ON "$@"
}
