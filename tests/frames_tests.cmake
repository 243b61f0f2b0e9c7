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
