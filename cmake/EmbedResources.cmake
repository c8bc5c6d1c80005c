# Embeds files as byte arrays in a generated source file. Unlike juce_add_binary_data, the
# generated file depends on the files' contents, so editing a resource rebuilds it.
#
# vellomar_embed_resources(TARGET name NAMESPACE ns FILES file... [NAMES symbol...])
function(vellomar_embed_resources)
    cmake_parse_arguments(ARG "" "TARGET;NAMESPACE" "FILES;NAMES" ${ARGN})
    set(out_dir "${CMAKE_CURRENT_BINARY_DIR}/${ARG_TARGET}")
    set(header "${out_dir}/${ARG_TARGET}.h")
    set(source "${out_dir}/${ARG_TARGET}.cpp")
    list(LENGTH ARG_FILES count)
    # Lists travel to the script with '|' as separator: ';' would split the argument.
    string(REPLACE ";" "|" files_arg "${ARG_FILES}")
    string(REPLACE ";" "|" names_arg "${ARG_NAMES}")
    add_custom_command(
        OUTPUT "${header}" "${source}"
        COMMAND ${CMAKE_COMMAND}
            "-DHEADER=${header}" "-DSOURCE=${source}" "-DNAMESPACE=${ARG_NAMESPACE}"
            "-DFILES=${files_arg}" "-DNAMES=${names_arg}"
            -P "${PROJECT_SOURCE_DIR}/cmake/EmbedFiles.cmake"
        DEPENDS ${ARG_FILES} "${PROJECT_SOURCE_DIR}/cmake/EmbedFiles.cmake"
        COMMENT "Embedding ${count} resource(s) into ${ARG_TARGET}"
        VERBATIM)
    add_library(${ARG_TARGET} STATIC "${source}" "${header}")
    target_include_directories(${ARG_TARGET} PUBLIC "${out_dir}")
endfunction()
