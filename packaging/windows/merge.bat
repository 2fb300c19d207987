@echo off
rem Merges a board's file listings with quillmtx and tells how it went, by
rem its own ERRORLEVEL: 0 all merged and nothing to say, 1 quillmtx failed,
rem 2 quillmtx said why something is amiss (a listing skipped, or a hint
rem about the configuration). For a command prompt, or for Task Scheduler
rem (see README.txt).
rem
rem BOARD is the folder that holds quillmtx.cfg: change it to your board's,
rem for instance  set "BOARD=C:\BBS". As it comes, it is the examples
rem folder beside this file. QUILLMTX is the program, beside this file.
setlocal
set "BOARD=%~dp0examples"
set "QUILLMTX=%~dp0quillmtx.exe"

if not exist "%BOARD%\" goto nofolder
cd /d "%BOARD%"
rem The messages go to merge.log in the board's folder, the intro screen
rem first; why a message was printed goes to standard error, kept in
rem merge.err, one line each, and added to merge.log after the messages.
rem Task Scheduler has no console to show standard error on.
"%QUILLMTX%" > merge.log 2> merge.err
set "STATUS=%ERRORLEVEL%"
type merge.err >> merge.log
if not "%STATUS%"=="0" goto failed
rem A listing that cannot be opened is skipped and leaves ERRORLEVEL 0,
rem and a hint changes nothing either; each says why on standard error,
rem so a merge.err that is not empty means a line to read. Its size, not
rem findstr, tells it: findstr cannot be relied on everywhere (wine's is
rem a stub).
for %%f in (merge.err) do if %%~zf gtr 0 goto told
echo quillmtx merged the listings of "%BOARD%"
exit /b 0

:failed
echo quillmtx failed in "%BOARD%" (ERRORLEVEL %STATUS%): see merge.log there
type merge.err
exit /b 1

:told
echo quillmtx skipped a listing or gave a hint in "%BOARD%": see merge.log there
type merge.err
exit /b 2

:nofolder
echo no folder "%BOARD%": change BOARD in %~f0
exit /b 1
