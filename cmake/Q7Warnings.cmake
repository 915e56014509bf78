# Warnings as errors for the project's own targets only; third-party headers
# come in as system includes and stay out of it.
function(q7_target_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
endfunction()
