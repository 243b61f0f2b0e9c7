# Tests of the frame export tool, osmindel-frames: a real decoder (ImageMagick's identify)
# reads every exported file, the tool fails cleanly where it cannot write, and its command
# line answers --help, --version and usage errors.
set(frames_check_script ${PROJECT_SOURCE_DIR}/frames/check_export.cmake)
set(frames_check_dir ${CMAKE_CURRENT_BINARY_DIR}/frames_export)

find_program(IDENTIFY_EXECUTABLE identify)
if(IDENTIFY_EXECUTABLE)
  add_test(NAME frames_export_identify
           COMMAND ${CMAKE_COMMAND} -DCHECK=identify -DTOOL=$<TARGET_FILE:osmindel-frames>
                   -DIDENTIFY=${IDENTIFY_EXECUTABLE} -DDIR=${frames_check_dir}/identify
                   -P ${frames_check_script})
endif()
add_test(NAME frames_export_unwritable_dir
         COMMAND ${CMAKE_COMMAND} -DCHECK=unwritable -DTOOL=$<TARGET_FILE:osmindel-frames>
                 -DDIR=${frames_check_dir}/unwritable -P ${frames_check_script})
add_test(NAME frames_export_usage
         COMMAND ${CMAKE_COMMAND} -DCHECK=usage -DTOOL=$<TARGET_FILE:osmindel-frames>
                 -DDIR=${frames_check_dir}/usage -P ${frames_check_script})
add_test(NAME frames_export_help_and_version
         COMMAND ${CMAKE_COMMAND} -DCHECK=help -DTOOL=$<TARGET_FILE:osmindel-frames>
                 -DVERSION=${PROJECT_VERSION} -DDIR=${frames_check_dir}/help
                 -P ${frames_check_script})

# The --gif and --png files read by real decoders against the bitmaps: Pillow and
# ImageMagick (tests/frames_decode_check.py), and headless Chromium's image decoder
# (tests/frames_decode_check.mjs). A GIF of random pixels, whose codes the frames never
# reach, goes through each too.
add_executable(osmindel_frames_noise_gif ${CMAKE_CURRENT_SOURCE_DIR}/frames_noise_gif.cpp)
target_link_libraries(osmindel_frames_noise_gif PRIVATE osmindel_frames)
# Debian's own Python, which has Debian's Pillow, before any other on the path.
find_program(SYSTEM_PYTHON3 python3 PATHS /usr/bin NO_DEFAULT_PATH)
find_program(SYSTEM_PYTHON3 python3)
set(decode_check_arguments $<TARGET_FILE:osmindel-frames> $<TARGET_FILE:osmindel_frames_noise_gif>)
if(SYSTEM_PYTHON3)
  add_test(NAME frames_export_gif_png_pillow
           COMMAND ${SYSTEM_PYTHON3} ${CMAKE_CURRENT_SOURCE_DIR}/frames_decode_check.py pillow
                   ${decode_check_arguments} ${frames_check_dir}/pillow)
  if(IDENTIFY_EXECUTABLE)
    add_test(NAME frames_export_gif_png_imagemagick
             COMMAND ${SYSTEM_PYTHON3} ${CMAKE_CURRENT_SOURCE_DIR}/frames_decode_check.py imagemagick
                     ${decode_check_arguments} ${frames_check_dir}/imagemagick)
  endif()
endif()
find_program(NODE_EXECUTABLE node)
find_program(CHROMIUM_EXECUTABLE NAMES chromium chromium-browser)
if(NODE_EXECUTABLE AND CHROMIUM_EXECUTABLE)
  add_test(NAME frames_export_gif_png_chromium
           COMMAND ${NODE_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/frames_decode_check.mjs
                   ${decode_check_arguments} ${frames_check_dir}/chromium)
  set_tests_properties(frames_export_gif_png_chromium PROPERTIES TIMEOUT 120
                       ENVIRONMENT OSMINDEL_CHROMIUM=${CHROMIUM_EXECUTABLE})
endif()
