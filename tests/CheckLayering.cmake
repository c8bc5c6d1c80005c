cmake_minimum_required(VERSION 3.22)
# Script mode: the folders depend on each other in one direction only. One JUCE modules folder
# serves every target, so include paths cannot enforce it; the sources' own includes are read.
#   dsp/     includes nothing of plugin/ editor/ presets/ clap/ and no JUCE GUI module
#   clap/    includes nothing of the product (dsp/ plugin/ editor/ presets/)
#   plugin/  includes editor/ or presets/ only in the one file that creates the editor
set(editor_factory "plugin/EditorFactory.cpp")
set(gui_modules "juce_graphics|juce_gui_basics|juce_gui_extra|juce_audio_utils|juce_opengl|JuceHeader")

set(failures "")
function(check_folder folder forbidden_regex)
    file(GLOB_RECURSE sources RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/${folder}/*.h" "${SOURCE_DIR}/${folder}/*.cpp")
    foreach(source IN LISTS sources)
        set(allowed ${ARGN})
        if(source IN_LIST allowed)
            continue()
        endif()
        file(STRINGS "${SOURCE_DIR}/${source}" includes REGEX "^[ \t]*#[ \t]*include")
        foreach(line IN LISTS includes)
            if(line MATCHES "${forbidden_regex}")
                set(failures "${failures}\n  ${source}: ${line}" PARENT_SCOPE)
                set(failures "${failures}\n  ${source}: ${line}")
            endif()
        endforeach()
    endforeach()
endfunction()

check_folder(dsp "[\"<](plugin|editor|presets|clap)/|[\"<](${gui_modules})")
check_folder(clap "[\"<](dsp|plugin|editor|presets)/|[\"<]Vellomar")
check_folder(plugin "[\"<](editor|presets)/" ${editor_factory})

if(failures)
    message(FATAL_ERROR "Includes against the layering:${failures}")
endif()
message(STATUS "layering ok")
