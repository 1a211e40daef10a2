@echo off
rem 创建名为 tianqi 的计划任务：每天 06:30 在天气预报文件夹（放 opconfig.ini 的
rem 文件夹）中运行 tianqi.exe，每次的结果记入那里的 tianqi.log。运行时不打开窗口。
rem 用法：把下面 set WEATHER_DIR= 这一行改成天气预报文件夹，保存（用记事本直接
rem 保存即可，编码保持“ANSI”），然后双击本文件。
rem 删除任务：schtasks /delete /tn tianqi /f
rem
rem Creates a Windows Task Scheduler task named tianqi that runs tianqi.exe
rem every day at 06:30 in the forecast folder, the folder that holds
rem opconfig.ini. Each run adds the date and time, then its messages, to
rem tianqi.log there. A run missed while the PC was off or you were not logged
rem on comes as soon as possible after your next logon, and a run opens no
rem window: the task starts tianqi-task.exe, beside this file, which runs
rem tianqi.exe hidden and keeps the log.
rem Set WEATHER_DIR to the forecast folder, save (as "ANSI", as Notepad does
rem when it saves this file), and double-click this file.
rem Remove the task again with: schtasks /delete /tn tianqi /f
rem
rem Every line it prints comes in Chinese, then in English. cmd reads a batch
rem file in the console's code page: the zip holds this one in GBK, the code
rem page of Chinese Windows.
setlocal
set WEATHER_DIR=C:\weather

rem A final \ would escape the quote after the folder in the task's arguments.
if "%WEATHER_DIR:~-1%"=="\" set WEATHER_DIR=%WEATHER_DIR:~0,-1%
set TIANQI_DIR=%~dp0
if "%TIANQI_DIR:~-1%"=="\" set TIANQI_DIR=%TIANQI_DIR:~0,-1%
set TASK_XML=%TEMP%\tianqi-task.xml
if not exist "%TIANQI_DIR%\tianqi.exe" goto no_program
if not exist "%TIANQI_DIR%\tianqi-task.exe" goto no_program
rem tianqi-task.exe cannot start a run in a folder that is not there, nor
rem write a log there to say so: refuse the folder now, while someone reads.
if not exist "%WEATHER_DIR%\" goto no_folder
rem One line each, not a bracketed block: a ) in the folder's name would end it.
if not exist "%WEATHER_DIR%\opconfig.ini" echo 注意：%WEATHER_DIR% 中还没有 opconfig.ini。任务照样创建，请在它运行前把 opconfig.ini 复制进去。
if not exist "%WEATHER_DIR%\opconfig.ini" echo Note: there is no opconfig.ini in %WEATHER_DIR% yet. The task is registered anyway; copy opconfig.ini there before it runs.

rem The task as Task Scheduler XML, since schtasks has no switch for a start
rem when available. UTF-8, so that folder names may hold Chinese characters.
for /f "tokens=2 delims=:" %%c in ('chcp') do set OLD_CODE_PAGE=%%c
chcp 65001 >nul
>"%TASK_XML%" echo ^<?xml version="1.0" encoding="UTF-8"?^>
>>"%TASK_XML%" echo ^<Task version="1.2" xmlns="http://schemas.microsoft.com/windows/2004/02/mit/task"^>
>>"%TASK_XML%" echo   ^<RegistrationInfo^>^<Description^>tianqi: the forecast into the folder's weather file, every day^</Description^>^</RegistrationInfo^>
>>"%TASK_XML%" echo   ^<Triggers^>^<CalendarTrigger^>
>>"%TASK_XML%" echo     ^<StartBoundary^>2026-01-01T06:30:00^</StartBoundary^>
>>"%TASK_XML%" echo     ^<ScheduleByDay^>^<DaysInterval^>1^</DaysInterval^>^</ScheduleByDay^>
>>"%TASK_XML%" echo   ^</CalendarTrigger^>^</Triggers^>
>>"%TASK_XML%" echo   ^<Principals^>^<Principal id="Author"^>^<LogonType^>InteractiveToken^</LogonType^>^<RunLevel^>LeastPrivilege^</RunLevel^>^</Principal^>^</Principals^>
>>"%TASK_XML%" echo   ^<Settings^>
>>"%TASK_XML%" echo     ^<StartWhenAvailable^>true^</StartWhenAvailable^>
>>"%TASK_XML%" echo     ^<DisallowStartIfOnBatteries^>false^</DisallowStartIfOnBatteries^>
>>"%TASK_XML%" echo     ^<StopIfGoingOnBatteries^>false^</StopIfGoingOnBatteries^>
>>"%TASK_XML%" echo     ^<ExecutionTimeLimit^>PT30M^</ExecutionTimeLimit^>
>>"%TASK_XML%" echo     ^<MultipleInstancesPolicy^>IgnoreNew^</MultipleInstancesPolicy^>
>>"%TASK_XML%" echo   ^</Settings^>
>>"%TASK_XML%" echo   ^<Actions Context="Author"^>^<Exec^>
>>"%TASK_XML%" echo     ^<Command^>%TIANQI_DIR%\tianqi-task.exe^</Command^>
>>"%TASK_XML%" echo     ^<Arguments^>^&quot;%WEATHER_DIR%^&quot;^</Arguments^>
>>"%TASK_XML%" echo   ^</Exec^>^</Actions^>
>>"%TASK_XML%" echo ^</Task^>
if defined OLD_CODE_PAGE chcp %OLD_CODE_PAGE% >nul

schtasks /create /tn tianqi /xml "%TASK_XML%" /f
if errorlevel 1 goto failed
del "%TASK_XML%"
echo.
echo 已创建计划任务 tianqi：每天 06:30 在 %WEATHER_DIR% 运行 tianqi.exe，结果记入 tianqi.log。
echo Registered: the task tianqi runs tianqi.exe every day at 06:30 in %WEATHER_DIR%, adding its messages to tianqi.log there.
goto done

:no_program
echo 未创建计划任务：tianqi.exe 和 tianqi-task.exe 必须和本文件在同一个文件夹 %TIANQI_DIR% 中。请把压缩包里的文件全部解压到这里。
echo Not registered: tianqi.exe and tianqi-task.exe must be in the folder of this file, %TIANQI_DIR%. Unpack the whole zip there.
goto done

:no_folder
echo 未创建计划任务：文件夹 %WEATHER_DIR% 不存在。请先建好这个文件夹，或者修改本文件中 set WEATHER_DIR= 这一行。
echo Not registered: the folder %WEATHER_DIR% does not exist. Make it first, or change the line set WEATHER_DIR= in this file.
goto done

:failed
del "%TASK_XML%"
echo.
echo 未创建计划任务：schtasks 出错，原因见上面的信息。
echo Not registered: schtasks failed with the message above.

:done
echo.
pause
