# MPEG fixtures made by ffmpeg into the build tree (nothing binary is kept in
# the sources): 300 frames of testsrc2 at 720x480, 30000/1001 Hz, MPEG-2
# video at 6 Mbit/s, GOP 15 with two B pictures, and a sine as MP2 at 32 kHz,
# 192 kbit/s (864-byte frames). fixture.m2v and fixture.mp2 are the
# elementary streams, fixture.mpg both in one program stream. The PAL pair
# fixture-pal.m2v and fixture-pal.mp2: 250 frames at 720x576, 25 Hz, GOP 12
# with two B pictures, and 10 s of the same sound. menu.m2v: the menus'
# background (below).
#
# media_rate_fixtures makes rate4/, rate8/ and rate15/ for the capture
# benchmark. Tests that read them: kelu_media_fixtures(<test target>...) makes the
# target wait for them and gives it KELU_MEDIA_FIXTURES="<folder>".
find_program(KELU_FFMPEG ffmpeg)
find_program(KELU_FFPROBE ffprobe)
set(KELU_MEDIA_FIXTURE_DIR ${CMAKE_BINARY_DIR}/fixtures/media)
if(KELU_FFMPEG)
  set(fx ${KELU_MEDIA_FIXTURE_DIR})
  set(video -f lavfi -i testsrc2=size=720x480:rate=30000/1001)
  set(audio -f lavfi -i sine=frequency=1000:sample_rate=32000)
  set(mpeg2 -frames:v 300 -c:v mpeg2video -b:v 6M -maxrate 6M -bufsize 1835008 -g 15 -bf 2)
  set(mp2 -c:a mp2 -b:a 192k -ar 32000 -ac 2)
  add_custom_command(
    OUTPUT ${fx}/fixture.m2v ${fx}/fixture.mp2 ${fx}/fixture.mpg
    COMMAND ${CMAKE_COMMAND} -E make_directory ${fx}
    COMMAND ${KELU_FFMPEG} -nostdin -v error -y ${video} ${mpeg2} -f mpeg2video ${fx}/fixture.m2v
    # 300 frames of 1001/30000 s: 10.01 s of sound.
    COMMAND ${KELU_FFMPEG} -nostdin -v error -y ${audio} -t 10.01 ${mp2} -f mp2 ${fx}/fixture.mp2
    COMMAND ${KELU_FFMPEG} -nostdin -v error -y -i ${fx}/fixture.m2v -i ${fx}/fixture.mp2
            -c copy -f vob ${fx}/fixture.mpg
    COMMENT "Making the MPEG fixtures with ffmpeg")
  set(pal -f lavfi -i testsrc2=size=720x576:rate=25)
  set(mpeg2pal -frames:v 250 -c:v mpeg2video -b:v 6M -maxrate 6M -bufsize 1835008 -g 12 -bf 2)
  add_custom_command(
    OUTPUT ${fx}/fixture-pal.m2v ${fx}/fixture-pal.mp2
    COMMAND ${CMAKE_COMMAND} -E make_directory ${fx}
    COMMAND ${KELU_FFMPEG} -nostdin -v error -y ${pal} ${mpeg2pal} -f mpeg2video ${fx}/fixture-pal.m2v
    COMMAND ${KELU_FFMPEG} -nostdin -v error -y ${audio} -t 10 ${mp2} -f mp2 ${fx}/fixture-pal.mp2
    COMMENT "Making the PAL MPEG fixtures with ffmpeg")
  # The menus' moving background for the runs' loop sets: two seconds of a
  # dark blue gradient, cut as the fixture is.
  set(menu -f lavfi -i gradients=s=720x480:r=30000/1001:c0=0x0b1f4a:c1=0x2a5298:nb_colors=2:speed=0.02:seed=1)
  add_custom_command(
    OUTPUT ${fx}/menu.m2v
    COMMAND ${CMAKE_COMMAND} -E make_directory ${fx}
    COMMAND ${KELU_FFMPEG} -nostdin -v error -y ${menu} -frames:v 60 -c:v mpeg2video -b:v 6M -maxrate 6M
            -bufsize 1835008 -g 15 -bf 2 -f mpeg2video ${fx}/menu.m2v
    COMMENT "Making the menus' background clip with ffmpeg")
  # The capture benchmark's rates: the same pictures at 4, 8 and 15 Mbit/s
  # held constant (padded), each folder a fixture.m2v and fixture.mp2 that
  # the board's player plays.
  set(rate_outputs)
  foreach(rate 4 8 15)
    set(rd ${fx}/rate${rate})
    add_custom_command(
      OUTPUT ${rd}/fixture.m2v ${rd}/fixture.mp2
      COMMAND ${CMAKE_COMMAND} -E make_directory ${rd}
      COMMAND ${KELU_FFMPEG} -nostdin -v error -y ${video} -frames:v 300 -c:v mpeg2video -b:v ${rate}M
              -minrate ${rate}M -maxrate ${rate}M -bufsize 1835008 -g 15 -bf 2 -f mpeg2video ${rd}/fixture.m2v
      COMMAND ${KELU_FFMPEG} -nostdin -v error -y ${audio} -t 10.01 ${mp2} -f mp2 ${rd}/fixture.mp2
      COMMENT "Making the ${rate} Mbit/s MPEG fixture with ffmpeg")
    list(APPEND rate_outputs ${rd}/fixture.m2v ${rd}/fixture.mp2)
  endforeach()
  add_custom_target(media_rate_fixtures DEPENDS ${rate_outputs})
  add_custom_target(media_fixtures DEPENDS ${fx}/fixture.m2v ${fx}/fixture.mp2 ${fx}/fixture.mpg
                    ${fx}/fixture-pal.m2v ${fx}/fixture-pal.mp2 ${fx}/menu.m2v)
endif()

function(kelu_media_fixtures)
  foreach(t ${ARGN})
    if(TARGET ${t} AND TARGET media_fixtures)
      add_dependencies(${t} media_fixtures)
      target_compile_definitions(${t} PRIVATE KELU_MEDIA_FIXTURES="${KELU_MEDIA_FIXTURE_DIR}"
                                 KELU_FFPROBE="${KELU_FFPROBE}" KELU_FFMPEG="${KELU_FFMPEG}")
    endif()
  endforeach()
endfunction()
