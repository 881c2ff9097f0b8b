# Makes the .deb of a build with cpack into a scratch folder and checks that it
# holds the relay, its systemd unit (naming the installed program), the
# stand-in with the plug-in's Linux build, and the documents.
# Arguments: -DBUILD=<build folder> -DSCRATCH=<folder for the package>
file(REMOVE_RECURSE ${SCRATCH})
file(MAKE_DIRECTORY ${SCRATCH})
execute_process(COMMAND ${CMAKE_CPACK_COMMAND} -G DEB -B ${SCRATCH} --config ${BUILD}/CPackConfig.cmake
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cpack failed:\n${out}")
endif()
file(GLOB packages ${SCRATCH}/circuitcast_*.deb)
list(LENGTH packages count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "expected one circuitcast_*.deb in ${SCRATCH}, found: ${packages}")
endif()
execute_process(COMMAND dpkg-deb -c ${packages} OUTPUT_VARIABLE listing RESULT_VARIABLE rc)
foreach(path ./usr/bin/circuitcast-relay ./usr/bin/circuitcast-simhost ./usr/bin/circuitcast-cli
             ./usr/lib/circuitcast/CircuitcastPlugin.so ./usr/lib/systemd/system/circuitcast-relay.service
             ./usr/share/doc/Circuitcast/README.md)
  string(FIND "${listing}" " ${path}\n" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the package lacks ${path}:\n${listing}")
  endif()
endforeach()
execute_process(COMMAND dpkg-deb --fsys-tarfile ${packages} COMMAND tar -xO ./usr/lib/systemd/system/circuitcast-relay.service
                OUTPUT_VARIABLE unit)
string(FIND "${unit}" "ExecStart=/usr/bin/circuitcast-relay " at)
if(at EQUAL -1)
  message(FATAL_ERROR "the unit does not start /usr/bin/circuitcast-relay:\n${unit}")
endif()
file(REMOVE_RECURSE ${SCRATCH})
