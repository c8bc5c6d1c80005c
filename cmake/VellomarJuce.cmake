# The JUCE modules, compiled once into one static library that every target links.
add_library(vellomar_juce STATIC)
# Each module's source is a batch of its own already.
set_target_properties(vellomar_juce PROPERTIES UNITY_BUILD OFF)
target_link_libraries(vellomar_juce
    PRIVATE
        juce::juce_audio_processors
        juce::juce_dsp
        juce::juce_gui_extra
    PUBLIC
        juce::pkgconfig_JUCE_IMG_LINUX_DEPS
        juce::juce_recommended_config_flags)

target_compile_definitions(vellomar_juce
    PUBLIC
        JUCE_USE_FLAC=0
        JUCE_USE_OGGVORBIS=0
        JUCE_USE_MP3AUDIOFORMAT=0
        JUCE_WEB_BROWSER=0
        JUCE_USE_CURL=1
        JUCE_MODAL_LOOPS_PERMITTED=0
        JUCE_DISPLAY_SPLASH_SCREEN=0
        JUCE_REPORT_APP_USAGE=0
        JUCE_PLUGINHOST_VST3=0
        JUCE_PLUGINHOST_LV2=0
        JUCE_PLUGINHOST_LADSPA=0
        JUCE_STRICT_REFCOUNTEDPOINTER=1
    INTERFACE
        $<TARGET_PROPERTY:vellomar_juce,COMPILE_DEFINITIONS>)

target_include_directories(vellomar_juce
    INTERFACE $<TARGET_PROPERTY:vellomar_juce,INCLUDE_DIRECTORIES>)

# What the modules link on Linux (their sources stay inside this library). Downloads go through
# Debian's libcurl, which brings https.
find_package(PkgConfig REQUIRED)
pkg_check_modules(VELLOMAR_CURL REQUIRED IMPORTED_TARGET libcurl)
target_link_libraries(vellomar_juce PUBLIC juce::pkgconfig_juce_graphics_LINUX_DEPS PkgConfig::VELLOMAR_CURL rt dl pthread)
# JUCE 7 asks libcurl for the content length through a call this libcurl marks as old.
set_source_files_properties(${JUCE_MODULES_DIR}/juce_core/juce_core.cpp PROPERTIES COMPILE_OPTIONS -Wno-deprecated-declarations)
# JUCE modules compiled unoptimised whatever the build type. CI's sanitizer pass lists the window
# and plug-in modules there: under the sanitizers they take twice as long to compile at -O1, and
# the tests spend little of their time in them.
set(VELLOMAR_JUCE_UNOPTIMISED_MODULES "" CACHE STRING "JUCE modules to compile at -O0 in any build type")
foreach(module IN LISTS VELLOMAR_JUCE_UNOPTIMISED_MODULES)
    set_property(SOURCE ${JUCE_MODULES_DIR}/${module}/${module}.cpp APPEND PROPERTY COMPILE_OPTIONS -O0)
endforeach()
