# Warnings are errors in our own code (not in third-party headers, which come in as SYSTEM).
function(ostrel_warnings target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wpedantic -Werror
    -Wno-missing-field-initializers)
endfunction()
