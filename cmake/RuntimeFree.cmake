# Settings for the shared libraries: C++ compiled without exceptions, RTTI
# or thread-safe statics, linked as C so that nothing pulls in the C++
# runtime, exports limited by a version script, and no undefined symbols.
function(rova_runtime_free_library target version_script)
  target_compile_options(${target} PRIVATE
    $<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions -fno-rtti -fno-threadsafe-statics>
    -fvisibility=hidden)
  set_target_properties(${target} PROPERTIES
    LINKER_LANGUAGE C
    C_VISIBILITY_PRESET hidden
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    LINK_DEPENDS ${version_script})
  target_link_options(${target} PRIVATE
    -Wl,--version-script=${version_script} -Wl,--no-undefined -Wl,--as-needed)
endfunction()
