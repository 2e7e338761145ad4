# Plants the links of planted_link_test in a fresh folder DIR: box/sub and
# box/d/sub lead to outside/, which holds one file. CMake makes them, not
# the test, because a Windows program under Wine cannot make a link at all.
file(REMOVE_RECURSE ${DIR})
file(MAKE_DIRECTORY ${DIR}/box/d ${DIR}/outside)
file(WRITE ${DIR}/outside/target "kept")
file(CREATE_LINK ../outside ${DIR}/box/sub SYMBOLIC)
file(CREATE_LINK ../../outside ${DIR}/box/d/sub SYMBOLIC)
