@echo off
rem Merges a board's file listings with quillmtx and tells how it went, by
rem its own ERRORLEVEL: 0 all merged, 1 quillmtx failed, 2 a listing was
rem skipped. For a command prompt, or for Task Scheduler (see README.txt).
rem
rem BOARD is the folder that holds quillmtx.cfg: change it to your board's,
rem for instance  set "BOARD=C:\BBS". As it comes, it is the examples
rem folder beside this file. QUILLMTX is the program, beside this file.
setlocal
set "BOARD=%~dp0examples"
set "QUILLMTX=%~dp0quillmtx.exe"

if not exist "%BOARD%\" goto nofolder
cd /d "%BOARD%"
rem The messages go to merge.log in the board's folder, one line each;
rem the intro screen comes first.
"%QUILLMTX%" > merge.log
if errorlevel 1 goto failed
rem A listing that cannot be opened is skipped and leaves ERRORLEVEL 0:
rem its line in merge.log begins with "Error ". /c: takes the words with
rem their space as one string.
findstr /b /c:"Error " merge.log > nul
if not errorlevel 1 goto skipped
echo quillmtx merged the listings of "%BOARD%"
exit /b 0

:failed
echo quillmtx failed in "%BOARD%": see merge.log there
exit /b 1

:skipped
echo quillmtx skipped a listing in "%BOARD%": see merge.log there
findstr /b /c:"Error " merge.log
exit /b 2

:nofolder
echo no folder "%BOARD%": change BOARD in %~f0
exit /b 1
