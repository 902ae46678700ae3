# Builds the parts of the VST 3 SDK the project uses into one static library.
set(_sdk "${AMBREL_VST3_SDK_DIR}")
if(NOT EXISTS "${_sdk}/pluginterfaces/base/funknown.h")
  message(FATAL_ERROR "No VST 3 SDK at '${_sdk}'. Install Debian's juce-modules-source-data "
                      "(scripts/setup does) or set AMBREL_VST3_SDK_DIR.")
endif()

set(_sdk_sources
  base/source/baseiids.cpp
  base/source/fbuffer.cpp
  base/source/fdebug.cpp
  base/source/fobject.cpp
  base/source/fstreamer.cpp
  base/source/fstring.cpp
  base/source/updatehandler.cpp
  base/thread/source/flock.cpp
  pluginterfaces/base/conststringtable.cpp
  pluginterfaces/base/coreiids.cpp
  pluginterfaces/base/funknown.cpp
  pluginterfaces/base/ustring.cpp
  public.sdk/source/common/memorystream.cpp
  public.sdk/source/common/pluginview.cpp
  public.sdk/source/vst/vstbus.cpp
  public.sdk/source/vst/vstcomponent.cpp
  public.sdk/source/vst/vstcomponentbase.cpp
  public.sdk/source/vst/vsteditcontroller.cpp
  public.sdk/source/vst/vstinitiids.cpp
  public.sdk/source/vst/vstparameters.cpp
  public.sdk/source/vst/hosting/hostclasses.cpp
  public.sdk/source/vst/hosting/pluginterfacesupport.cpp)
set(_sdk_glue "${CMAKE_SOURCE_DIR}/src/plugin/PlugViewInterfaceIds.cpp")
list(TRANSFORM _sdk_sources PREPEND "${_sdk}/")

add_library(vst3sdk STATIC ${_sdk_sources} ${_sdk_glue})
target_include_directories(vst3sdk SYSTEM PUBLIC "${_sdk}")
target_compile_definitions(vst3sdk PUBLIC RELEASE=1)
# The SDK is third-party code: built quietly, never with the project's -Werror.
target_compile_options(vst3sdk PRIVATE -w)
find_package(Threads REQUIRED)
target_link_libraries(vst3sdk PUBLIC Threads::Threads ${CMAKE_DL_LIBS})
