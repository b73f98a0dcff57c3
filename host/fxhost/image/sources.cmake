# The image layer's sources, for the Windows build and the native one.
set(ENGRAVE_IMAGE_SOURCES)
foreach(f bytes.cpp convert.cpp rect.cpp metadata.cpp bmp_parse.cpp exif_parse.cpp
          jpeg_quality.cpp decode.cpp reader.cpp bmp_reader.cpp png_reader.cpp jpeg_reader.cpp
          tiff_reader.cpp gif_reader.cpp png_writer.cpp tiff_writer.cpp jpeg_writer.cpp
          bmp_writer.cpp writer.cpp pool.cpp)
  list(APPEND ENGRAVE_IMAGE_SOURCES ${CMAKE_CURRENT_LIST_DIR}/${f})
endforeach()
