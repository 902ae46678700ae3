# The floating-point results of the project's own code do not depend on the
# compiler flags a build is given: every own target (signal path, build-time
# table generator, tests, tools, benchmarks) is compiled with
#   -fno-fast-math     IEEE arithmetic: no reassociation, no reciprocals in
#                      place of divisions, NaNs, infinities and signed zeros
#                      kept (undoes -ffast-math, -Ofast and their parts),
#   -ffp-contract=off  no multiply and add fused into one rounding, which
#                      -march=x86-64-v3 (or any target with FMA) would
#                      otherwise allow: GCC contracts freely in its GNU dialects
#                      and under -ffp-contract=fast, clang inside expressions.
# They come after CMAKE_CXX_FLAGS on the command line, so they win over a
# packager's flags; -O3, -march=... and -mtune=... still apply. (On x86-64,
# float and double arithmetic is SSE, without excess precision.) The SDK keeps
# the flags it is given: it computes nothing that is heard.
add_compile_options(-fno-fast-math -ffp-contract=off)

# Not covered: -ffast-math or -Ofast on the link line makes GCC link programs
# (not shared objects such as the plug-in) with a start-up routine that sets
# flush-to-zero and denormals-are-zero; GCC 12 has no switch against it. The
# renders do not change (the signal path flushes on its own), but tests that
# sweep through the subnormal range themselves then see zeros.
