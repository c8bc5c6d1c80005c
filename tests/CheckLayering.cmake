cmake_minimum_required(VERSION 3.22)
# Script mode: the folders depend on each other in one direction only (README, "Layers"). One
# JUCE modules folder serves every target, so include paths cannot enforce it; the sources' own
# includes and the folders' link lines are read.
#
#   dsp/ clap/      the bottom: dsp/ uses JUCE core and dsp only, clap/ knows nothing of the product
#   plugin/         the processor: dsp/ and clap/
#   presets/        the browser: plugin/ and clap/, the processor through its face
#   editor/         the top: presets/, plugin/ and clap/, the processor through its face; and the
#                   plug-in's entry, the one source that makes the processor
#   tools/          the CLAP host: clap/ only (it loads the plug-in as a library)
#   bench/          the product's layers and the tests' shared helpers (tests/common/)
#   tests/          anything
set(folders dsp clap plugin presets editor tools bench tests)
set(gui_modules "juce_graphics|juce_gui_basics|juce_gui_extra|juce_audio_utils|juce_opengl|JuceHeader")

set(allowed_dsp dsp)
set(allowed_clap clap)
set(allowed_plugin dsp clap plugin)
set(allowed_presets clap plugin presets)
set(allowed_editor clap plugin presets editor)
set(allowed_tools clap tools)
set(allowed_bench dsp clap plugin presets editor bench tests)
set(allowed_tests ${folders})

# The libraries each folder defines, for the link lines.
set(libraries_dsp vellomar_dsp)
set(libraries_clap clap_wrapper)
set(libraries_plugin vellomar_core)
set(libraries_presets vellomar_presets)
set(libraries_editor vellomar_editor)

# The editor and the browser see the processor through plugin/ProcessorFace.h and compile
# without the DSP: a plugin/ header that includes dsp/, itself or through another plugin/ header,
# is included by neither, but for the plug-in's entry, which makes the processor.
set(face_folders presets editor)
set(processor_entry editor/PluginEntry.cpp)
file(GLOB plugin_headers RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/plugin/*.h")
set(dsp_headers "")
set(grown TRUE)
while(grown)
    set(grown FALSE)
    foreach(header IN LISTS plugin_headers)
        if(header IN_LIST dsp_headers)
            continue()
        endif()
        file(STRINGS "${SOURCE_DIR}/${header}" includes REGEX "^[ \t]*#[ \t]*include")
        foreach(line IN LISTS includes)
            set(pulls_dsp FALSE)
            if(line MATCHES "[\"<]dsp/")
                set(pulls_dsp TRUE)
            elseif(line MATCHES "[\"<](plugin/[^\">]+)" AND CMAKE_MATCH_1 IN_LIST dsp_headers)
                set(pulls_dsp TRUE)
            endif()
            if(pulls_dsp)
                list(APPEND dsp_headers ${header})
                set(grown TRUE)
                break()
            endif()
        endforeach()
    endforeach()
endwhile()

set(failures "")
foreach(folder IN LISTS folders)
    file(GLOB_RECURSE sources RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/${folder}/*.h" "${SOURCE_DIR}/${folder}/*.cpp")
    if(NOT sources)
        string(APPEND failures "\n  ${folder}/: no sources found (is SOURCE_DIR right?)")
    endif()
    foreach(source IN LISTS sources)
        file(STRINGS "${SOURCE_DIR}/${source}" includes REGEX "^[ \t]*#[ \t]*include")
        foreach(line IN LISTS includes)
            if(line MATCHES "[\"<]([a-z]+)/" AND CMAKE_MATCH_1 IN_LIST folders AND NOT CMAKE_MATCH_1 IN_LIST allowed_${folder})
                string(APPEND failures "\n  ${source}: ${line}")
            elseif(folder STREQUAL "dsp" AND line MATCHES "[\"<](${gui_modules})")
                string(APPEND failures "\n  ${source}: ${line} (the DSP takes no GUI module)")
            elseif(folder STREQUAL "clap" AND line MATCHES "[\"<]Vellomar")
                string(APPEND failures "\n  ${source}: ${line} (the wrapper knows nothing of the product)")
            elseif(folder IN_LIST face_folders AND NOT source STREQUAL processor_entry AND line MATCHES "[\"<](plugin/[^\">]+)"
                   AND CMAKE_MATCH_1 IN_LIST dsp_headers)
                string(APPEND failures "\n  ${source}: ${line} (brings in the DSP: the processor is seen through plugin/ProcessorFace.h)")
            endif()
        endforeach()
    endforeach()

    # No link runs against the order: a library of a folder (or, for any other target, the
    # folder whose CMakeLists.txt makes it) links no library of a folder it may not include.
    if(EXISTS "${SOURCE_DIR}/${folder}/CMakeLists.txt")
        file(READ "${SOURCE_DIR}/${folder}/CMakeLists.txt" lists)
        string(REGEX MATCHALL "target_link_libraries\\([^)]*\\)" links "${lists}")
        foreach(link IN LISTS links)
            string(REGEX REPLACE "^target_link_libraries\\([ \t\n]*|\\)$" "" words "${link}")
            string(REGEX REPLACE "[ \t\n]+" ";" words "${words}")
            list(POP_FRONT words target)
            set(owner ${folder})
            foreach(layer IN ITEMS dsp clap plugin presets editor)
                if(target IN_LIST libraries_${layer})
                    set(owner ${layer})
                endif()
            endforeach()
            foreach(layer IN ITEMS dsp clap plugin presets editor)
                if(layer IN_LIST allowed_${owner})
                    continue()
                endif()
                foreach(library IN LISTS libraries_${layer})
                    if(library IN_LIST words)
                        string(APPEND failures "\n  ${folder}/CMakeLists.txt: ${target} links ${library} (${layer}/)")
                    endif()
                endforeach()
            endforeach()
        endforeach()
    endif()
endforeach()

if(failures)
    message(FATAL_ERROR "Includes and links against the layering:${failures}")
endif()
message(STATUS "layering ok")
