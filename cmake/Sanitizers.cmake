# AddressSanitizer + UndefinedBehaviorSanitizer for every target of the build, SDK included,
# so that the plug-in module, the tests and the host agree on one runtime.
if(AMBREL_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
  add_compile_definitions(AMBREL_SANITIZED=1)
endif()
